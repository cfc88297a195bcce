#pragma once
// The menu model: screens and the way back, the item list of every screen, value labels,
// one picture's input and the codes handed back to the program. Picture thread only; it never
// calls outward: every effect beyond the settings record leaves as a returned Code.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/overlay.h"
#include "ui/settings.h"

namespace ui {

// A copy of text with a..z turned to A..Z (nothing else changes).
std::string to_upper(const std::string& text);

class Menu {
 public:
  enum class Screen : int32_t {
    Title = 0,
    Main = 1,
    Settings = 2,
    Controls = 3,
    Credits = 4,
    Pause = 5,
    GameOptions = 6,
    LinkPlay = 7,
    LinkedRace = 8,
    CourseSelect = 9,
    Roms = 10,
    Preparing = 11,
  };

  enum class ItemKind : int32_t {
    Action = 0,
    Toggle = 1,
    Slider = 2,  // 0..100 in steps of 5
    Choice = 3,
    Heading = 4,  // an empty label is a spacer
    Binding = 5,
    Info = 6,
    TextField = 7,
    Progress = 8,
  };

  enum class ItemId : int32_t {
    Play = 0,
    OpenLinkPlay = 1,
    HostRace = 2,
    JoinRace = 3,
    HostAddress = 4,
    JoinAddress = 5,
    StartRace = 6,
    LeaveRace = 7,
    OpenSettings = 8,
    OpenControls = 9,
    OpenCredits = 10,
    OpenGameOptions = 11,
    Quit = 12,
    Resume = 13,
    MainMenu = 14,
    Fullscreen = 15,
    Widescreen = 16,
    ShowFps = 17,
    SmoothMotion = 18,
    CarShadow = 19,
    BakedLight = 20,
    FlameLight = 21,
    Bloom = 22,
    BeginnerCourse = 23,
    Lighting = 24,
    Textures = 25,
    AntiAliasing = 26,
    Resolution = 27,
    Volume = 28,
    MusicVolume = 29,
    EffectsVolume = 30,
    MenuMusic = 31,
    MenuColours = 32,
    MaxAspect = 33,
    WheelDeadZone = 34,
    WheelRange = 35,
    StickDeadZone = 36,
    ForceStrength = 37,
    PadRumble = 38,
    ForceReverse = 39,
    GameMode = 40,
    LapsBeginner = 41,
    LapsAdvanced = 42,
    LapsExpert = 43,
    Difficulty = 44,
    FreePlay = 45,
    Announcer = 46,
    Region = 47,
    AttractSound = 48,
    GameChoice = 49,
    OpenRoms = 50,
    ChooseZips = 51,
    LookAgain = 52,
    ContinueInBackground = 53,
    ScudRegion = 54,
    ScudLaps = 55,
    ScudStart = 56,
    Bind = 57,
    ResetControls = 58,
    Back = 59,
    None = 60,
  };

  enum class Action : int32_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    Select = 4,
    Back = 5,
    PagePrevious = 6,
    PageNext = 7,
  };

  // What handle_input hands back; the program acts on each outside the menu.
  enum class Code : int32_t {
    None = 0,
    Start = 1,
    Resume = 2,
    MainMenu = 3,
    Quit = 4,
    SettingsChanged = 5,
    ArcadeSettingsChanged = 6,
    ControlsChanged = 7,
    Host = 8,
    Join = 9,
    StartLinkedRace = 10,
    LeaveLobby = 11,
    GameSwitched = 12,
    CourseChosen = 13,
    PickZips = 14,
    SearchAgain = 15,
    ContinueInBackground = 16,
    ScudCoursesChosen = 17,
  };

  struct Item {
    std::string label;
    std::string hint;  // may hold "\n"
    ItemKind kind = ItemKind::Action;
    ItemId id = ItemId::None;
    // Control index of a binding, lap slot of a Scud laps item, race index of a race entry,
    // state of a progress row; -1 when not used.
    int32_t extra = -1;
  };

  // A pointer target recorded while a picture is drawn and tested by the next input. An item's
  // area also records what the item was (id, extra, label), because built lists change in
  // between: an area whose item is no longer there is ignored.
  struct HitArea {
    float x = 0, y = 0, width = 0, height = 0;  // window pixels
    int32_t index = 0;
    ItemId id = ItemId::None;
    int32_t extra = -1;
    std::string label;
    HitArea() = default;
    HitArea(float x_, float y_, float width_, float height_, int32_t index_)
        : x(x_), y(y_), width(width_), height(height_), index(index_) {}
    bool contains(float px, float py) const { return x <= px && px < x + width && y <= py && py < y + height; }
  };

  struct Row {
    std::string title;
    std::string status;
    uint8_t state = 0;  // 1: the set is made or the job is finished
  };

  struct Race {
    std::string name;  // the host as shown and as joined
    int32_t port = 0;
    int32_t pcs = 0;
    std::string info;
    std::string problem;  // why it cannot be joined; empty when it can
  };

  struct Game {
    std::string id;    // set name
    std::string name;  // display name
  };

  struct RomsState {
    std::vector<Row> rows;
    std::string message;
    bool busy = false;
    std::string making;  // the game whose menus are being made; empty for none
    float making_progress = 0;
    std::string roms_folder = "roms";
    std::vector<std::string> other_folders;
  };

  // One picture's input.
  struct Input {
    std::vector<int32_t> actions;  // Action codes in the order they came
    bool key_pressed = false;
    float pointer_x = -1, pointer_y = -1;
    bool pointer_moved = false;
    bool clicked = false;
    bool from_pad = false;
    std::string key_name;
    std::string pad_name;
    bool cancel = false;
    bool unbind = false;
    std::string text;
    bool erase = false;
  };

  // Course cards on screen, left to right, as Scud Race course numbers.
  static constexpr int32_t kCardCourse[5] = {4, 0, 2, 1, 3};

  // --- state, in the records its screens use (mirrored fields are written by the program before
  // handle_input) ---

  // Where the menu is: the screen, the way back and the opening and closing fades.
  struct Navigation {
    Screen screen = Screen::Title;
    std::vector<Screen> stack;
    bool from_pause = false;
    bool first_run = false;
    int32_t cursor = 0;
    float screen_time = 0;
    float menu_time = 0;
    float open_timer = -1;
    float close_timer = -1;
    Code close_code = Code::None;
    Code pending_code = Code::None;
  };

  // The pointer and the animations: glows, value slides, scrolling and the fade over the game.
  struct Animation {
    float cursor_y = -1;
    std::vector<float> item_glow;        // one per item of the current list
    std::vector<float> item_value_anim;  // one per item of the current list
    bool pad_mode = false;
    float fade = 0;
    float frame_dt = 0;
    float scroll = 0, scroll_target = 0;
  };

  // The pointer targets the last picture recorded.
  struct PointerTargets {
    std::vector<HitArea> item_areas;
    std::vector<HitArea> tab_areas;
    std::vector<HitArea> dialog_areas;
    float slider_x = 0, slider_width = 0;
    float value_box_x = 0, value_box_width = 0;
    float game_box_x = 0, game_box_width = 0;
  };

  // The built and filtered item lists, each with the key it was built for.
  struct ListCache {
    std::vector<Item> main_list;
    int32_t main_list_key = -1;
    std::vector<Item> options_list;
    int32_t options_list_key = -1;
    std::vector<Item> dynamic_list;
  };

  // A setting being edited: a typed address, a control being bound, and the coin setting Free
  // play stands in for.
  struct Editing {
    bool editing = false;
    std::string edit_backup;
    int32_t capture_index = -1;
    float capture_time = 0;
    int32_t saved_coin = 1;
    int32_t saved_scud_coin = 1;
  };

  // Without a file dialog the "Choose zips…" row is a text field for a path (any printable
  // characters, up to kZipPathBytes); Enter hands it in as PickZips with typed_zip holding it.
  struct ZipPathField {
    bool zip_path_typed = false;
    std::string zip_path;
    std::string typed_zip;
  };

  // The Daytona course select screen: the cards, the mirror choice and the course being made.
  struct CourseScreen {
    bool course_flags[3] = {true, true, true};
    int32_t course_values[3] = {0, 0, 0};
    int32_t course_index = 1;
    int32_t chosen_course = 0;
    bool mirror = false;
    bool mirror_shown = false;
    bool mirror_chosen = false;
    bool course_waiting = false;
    float course_progress = -1;
    bool course_other_first = false;
    float course_time_limit = 20;
    float wheel_ref = 0;
    bool wheel_ref_taken = false;
    bool wheel_moved = false;
    int32_t wheel_zone = -1;
  };

  // The Scud Race courses question asked before a game starts.
  struct ScudCoursesDialog {
    bool ask_scud = false;
    int32_t scud_minutes = 5;
    bool dialog_open = false;
    int32_t dialog_choice = 0;
    float dialog_time = 0;
  };

  // The link screens: the lobby, the races found and the address to join.
  struct LinkState {
    int32_t lobby_role = 0;  // 0 none, 1 hosting, 2 joining, 3 joined
    int32_t race_pcs = 0;
    std::vector<Race> races;
    std::string race_status;
    bool linked_race_running = false;
    std::string join_host;
    int32_t join_port = 0;  // 0 or less: the settings' link_port
    std::string link_message;
  };

  // The Preparing screen and the first-run loop's progress.
  struct Preparing {
    std::vector<Row> prepare_rows;
    float prepare_progress = 0;
    bool all_made = false;
    std::vector<std::string> first_run_sets;  // read by the first-run loop only
    float first_run_progress = 0;
  };

  ui::Settings* settings = nullptr;  // the settings being edited
  std::vector<Game> games;           // the installed games
  std::string game = "dayto2pe";     // the game being played or chosen
  std::string status_line;           // the main screen's status
  Navigation nav;
  Animation motion;
  PointerTargets targets;
  ListCache lists;
  Editing edit;
  ZipPathField zip;
  CourseScreen course;
  ScudCoursesDialog scud_dialog;
  LinkState link;
  Preparing preparing;
  RomsState roms;

  Menu() = default;
  explicit Menu(ui::Settings* s) : settings(s) {}

  // --- screens (menu_model.cpp) ---
  void go_to(Screen s, bool push);
  void reset();
  void open_main();
  void open_pause();
  void open_course_select(float time_limit);
  void open_roms(bool first_run_screen);
  void open_preparing(bool from_start);
  void open_link_play(const std::string& message);
  void start_linked_race();
  void course_select_wheel(float x);
  int32_t next_selectable(int32_t start, int32_t step);
  std::vector<Screen> tab_screens() const;
  static ItemId opener_id(Screen s);
  // Whether the current screen is drawn in the arcade look; the arcade font counts when the
  // overlay's atlas holds it.
  bool arcade_look(const Overlay& overlay) const { return arcade_look(has_arcade_font(overlay)); }
  bool arcade_look(bool has_arcade_font) const;
  float arcade_fade() const;
  // From the overlay's window size and UI scale Q of its last atlas build.
  static float left_margin(const Overlay& overlay) {
    return left_margin(float(overlay.window_width), float(overlay.window_height), overlay.scale);
  }
  static float left_margin(float window_width, float window_height, float q);
  static bool has_arcade_font(const Overlay& overlay) {
    for (const Overlay::AtlasPicture& p : overlay.arcade_font)
      if (p.present) return true;
    return false;
  }
  // An item area for item index of the current list, recording what the item is now.
  HitArea item_area(float x, float y, float width, float height, int32_t index);

  // --- item lists and value labels (menu_items.cpp) ---
  // The reference stays valid until the next call that rebuilds a filtered or built list.
  const std::vector<Item>& items(Screen s);
  void build_dynamic_items();
  std::string value_label(const Item& item) const;
  bool toggle_value(ItemId id) const;
  static void add_heading(std::vector<Item>& list, const std::string& label);

  // --- input and actions (menu_input.cpp) ---
  Code handle_input(float dt, const Input& in);
  Code apply(const Item& item, int32_t step, float pointer_x);
  void back();
  void back_action();
  void switch_tab(int32_t step);
  Code course_select_input(const Input& in);
  Code dialog_input(const Input& in);

  // --- drawing (menu_draw*.cpp); records the hit areas the next input tests ---
  void draw(Overlay& overlay, float t, bool game_behind);
  void draw_shading(Overlay& overlay, float s, float k);
  void draw_logo(Overlay& overlay, float x, float y, float width, float alpha);
  void draw_main_list(Overlay& overlay, float x, float y, float alpha);
  void draw_tabs(Overlay& overlay, float x, float y, float alpha);
  void draw_hint_bar(Overlay& overlay, float alpha);
  void draw_credits(Overlay& overlay, float x, float y, float width, float alpha);
  void draw_item_panel(Overlay& overlay, float x, float y, float width, float alpha);
  void draw_course_select(Overlay& overlay);
  void draw_arcade(Overlay& overlay, float alpha, bool with_logo);
  void draw_arcade_list(Overlay& overlay, const std::vector<Item>& list, int32_t list_cursor, float x, float y,
                        float width, float height, float alpha, bool interactive);
  void draw_scud_dialog(Overlay& overlay);
  void draw_scud_dialog_arcade(Overlay& overlay);
  void draw_credits_arcade(Overlay& overlay, float x, float y, float width, float height, float alpha);

 private:
  // The arcade look's parts (menu_draw_arcade.cpp).
  struct ArcadeLayout;
  ArcadeLayout arcade_layout(const Overlay& overlay) const;
  void draw_arcade_band(Overlay& overlay, const ArcadeLayout& layout, float alpha, bool with_logo);
  void draw_arcade_root_list(Overlay& overlay, const ArcadeLayout& layout, const std::vector<Item>& root_list,
                             float alpha);
  std::string draw_arcade_right(Overlay& overlay, const ArcadeLayout& layout, const std::vector<Item>& list,
                                const Item* current, float alpha);
  void draw_arcade_footer(Overlay& overlay, const ArcadeLayout& layout, const std::string& hint, const Item* current,
                          float alpha);
  struct ArcadeRows;
  struct ArcadeValue;
  void draw_arcade_row(Overlay& overlay, const ArcadeRows& rows, const Item& item, size_t index,
                       const std::vector<std::string>& info, float row_top, float row_height);
  void draw_arcade_value(Overlay& overlay, const ArcadeRows& rows, const Item& item, const ArcadeValue& value);

  // One row of the item panel as its control needs it (menu_draw_panel.cpp).
  struct PanelRow {
    float Q, X, yc, h, vis, dt, pulse;
    bool on, caret;
    float* anim;  // the row's value animation; null when the list has none for it
  };
  void draw_panel_control(Overlay& overlay, const Item& item, const PanelRow& row);

  void draw_title(Overlay& overlay, float t, float p);
  void draw_sub_screen(Overlay& overlay, float a, float m, float k);
  static bool selectable(const Item& item);
  bool area_current(const HitArea& a);
  // Keeps item_glow, item_value_anim and the cursor matched to the current list's size.
  void fit_list_state();
  void fit_to(const std::vector<Item>& list);
  // Replaces a filtered list; on its own screen the cursor stays on the same item.
  void relist(Screen s, std::vector<Item>& list, std::vector<Item>&& fresh);
  const std::vector<Item>& current(Screen s, const std::vector<Item>& list);
  // Cursor onto the last item of the current list with that id; unchanged when none.
  void cursor_to(ItemId id);
  void start_close(Code code);
  Code binding_capture(const Input& in);
  void edit_address(const Input& in);
  // apply's kinds of item; the first three hand back nothing when the item is not of their kind.
  std::optional<Code> apply_action(const Item& item);
  std::optional<Code> apply_setting(const Item& item, int32_t d, int32_t step, float pointer_x);
  std::optional<Code> apply_controls(const Item& item, int32_t d);
  Code apply_arcade_setting(const Item& item, int32_t d);
  Code game_choice(int32_t step, float pointer_x);
  // The join steps after a race is looked up: Linked race pushed, role 0.
  void enter_joined_race();
  void pick_card(int32_t card);
  void confirm_course();
  Code accept_scud_courses();
  bool is_scud() const { return game == "scudplus"; }
  bool installed(const char* id) const;
  const ui::Settings& cfg() const;

 public:
  // The longest path the zip path field takes.
  static constexpr size_t kZipPathBytes = 1023;
};

// The menus' colours, set at the start of every Menu::draw from the settings' menu colour (the
// red entries until then), and the arcade panels' opacity.
extern Overlay::Colour accent, accent_dark, accent_warm;
extern float arcade_panel_alpha;

// One row of the credits, shared by both looks: style 5 a heading, 3 a main line, 4 a secondary one.
struct CreditRow {
  uint32_t style;
  const char* text;
};
const std::vector<CreditRow>& credit_rows();

// "Tune %d".
std::string tune_text(int32_t n);
// The first n code points of UTF-8 text (all of it when shorter; empty for n <= 0).
std::string utf8_prefix(const std::string& text, int32_t n);
// Lines of at most max_chars UTF-8 characters broken at spaces; a longer word stands alone.
std::vector<std::string> wrap_text(const std::string& text, int32_t max_chars);
// wrap_text's lines with every word longer than the line (a path, say) cut into pieces of at
// most max_chars, after the last '/' that fits when there is one: for texts that must stay
// inside their panel.
std::vector<std::string> wrap_text_cut(const std::string& text, int32_t max_chars);

}  // namespace ui
