#pragma once
// The process-wide budget of frequent board messages (unmapped accesses, DMA surprises),
// shared by every board on every thread.

namespace m3 {

// True while a line may still be printed.
bool board_log_take();
// Lines the budget still allows.
int board_log_remaining();

}  // namespace m3
