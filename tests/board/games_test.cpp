// The table of games: lookups by set name, what the program offers, and the race test.
#include <gtest/gtest.h>

#include "board/games.h"
#include "board/model3.h"

// Looks games up by set name and by identifier and compares the profiles with expected values,
// then runs mode values through the race test. No board is built and nothing is written to the
// table, so the two tests can run in either order.
TEST(Games, LookupsAndWhatIsOffered) {
  struct Case {
    const char* set;
    bool known, offered;
    m3::GameFamily family;
    m3::ArcadeBlock block;
  };
  // The last three rows pin exact matching: a capital letter, an empty name and a path prefix must
  // each find nothing.
  const Case cases[] = {
      {"dayto2pe", true, true, m3::GameFamily::Daytona, m3::ArcadeBlock::Daytona},
      {"daytona2", true, false, m3::GameFamily::Daytona, m3::ArcadeBlock::Daytona},
      {"scudplus", true, true, m3::GameFamily::Scud, m3::ArcadeBlock::Scud},
      {"scud", true, false, m3::GameFamily::Scud, m3::ArcadeBlock::None},
      {"scuddxo", true, false, m3::GameFamily::Scud, m3::ArcadeBlock::None},
      {"Dayto2pe", false, false, m3::GameFamily::Daytona, m3::ArcadeBlock::None},
      {"", false, false, m3::GameFamily::Daytona, m3::ArcadeBlock::None},
      {"../dayto2pe", false, false, m3::GameFamily::Daytona, m3::ArcadeBlock::None},
  };
  for (const Case& c : cases) {
    const m3::GameProfile* g = m3::find_game(c.set);
    EXPECT_EQ(g != nullptr, c.known) << c.set;
    EXPECT_EQ(m3::known_set_name(c.set), c.known) << c.set;
    // An unknown name has no profile to read, so the family and block in its row are only fillers.
    if (!g) continue;
    EXPECT_EQ(g->offered, c.offered) << c.set;
    EXPECT_EQ(g->family, c.family) << c.set;
    EXPECT_EQ(g->arcade_block, c.block) << c.set;
    EXPECT_EQ(g->mode_byte, c.family == m3::GameFamily::Scud ? 0x104005u : 0x105005u) << c.set;
  }
  EXPECT_EQ(m3::kFirstGame.set, "dayto2pe");  // the default game
  EXPECT_EQ(m3::game(m3::GameId::ScudRacePlus).set, "scudplus");
}

TEST(Games, RaceAndCourseSelectValues) {
  const m3::GameProfile& d = m3::game(m3::GameId::DaytonaPowerEdition);
  const m3::GameProfile& s = m3::game(m3::GameId::ScudRacePlus);
  const m3::GameProfile& e = m3::game(m3::GameId::DaytonaBattleOnTheEdge);
  EXPECT_EQ(d.course_select, 13);
  EXPECT_EQ(s.course_select, 17);
  EXPECT_EQ(e.course_select, 0);
  // Covers every byte value, so both edges of each range are checked: for d, 13 and 18 must fail
  // while 14 and 17 pass.
  for (int m = 0; m < 256; ++m) {
    EXPECT_EQ(m3::in_race(d, uint8_t(m)), m >= 14 && m <= 17) << m;
    EXPECT_EQ(m3::in_race(e, uint8_t(m)), m >= 14 && m <= 17) << m;
    EXPECT_EQ(m3::in_race(s, uint8_t(m)), m >= 19 && m <= 21) << m;
    // This set is known but has no race modes, so no value may count as a race.
    EXPECT_FALSE(m3::in_race(*m3::find_game("scud"), uint8_t(m))) << m;
  }
  EXPECT_DOUBLE_EQ(m3::kFrameRate * m3::kLinesPerFrame, m3::kLineRate);
}
