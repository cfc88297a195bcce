// The ROMs screen's texts: the names picked zips are copied under, the home folder written
// "~", the rows' statuses and the notices after a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "roms/import_screen.h"
#include "roms/set_list.h"

using m3::roms::SetStatus;

TEST(RomsImportScreen, ZipFileNames) {
  struct Case {
    const char* source;
    int index;
    const char* name;
  } cases[] = {
      {"/sdcard/Download/dayto2pe.zip", 0, "dayto2pe.zip"},
      {"dayto2pe.ZIP", 0, "dayto2pe.ZIP"},  // no '/': taken whole; the case of ".zip" is free
      {"content://com.android.externalstorage.documents/document/primary%3ADownload%2Fscud.zip", 0, "scud.zip"},
      {"content://a/document/primary%3Aroms.zip", 0, "roms.zip"},
      {"content://a/b/%41%62c.zip", 0, "Abc.zip"},
      {"content://a/document/1234", 0, "1.zip"},  // no name: the source's place
      {"content://a/document/1234", 2, "3.zip"},
      {"content://a/document/", 4, "5.zip"},  // ends in '/'
      {"/x/.zip", 0, "1.zip"},                // four bytes are not a name
      {"/x/a.zip", 0, "a.zip"},
      {"/x/%C3%A9t%C3%A9.zip", 1, "2.zip"},  // bytes of 128 and above
      {"/x/back%5Cslash.zip", 0, "1.zip"},
      {"/x/bad%zz.zip", 0, "1.zip"},  // not hexadecimal: byte 0
      {"/x/tab%09.zip", 0, "1.zip"},
      {"/x/game.zip%4", 0, "1.zip"},  // a '%' without two more is copied
      {"/x/100%.zip", 0, "1.zip"},    // "%.z" is no hex pair: byte 0
      {"/x/dayto2pe.zip.part", 0, "1.zip"},
      {"", 0, "1.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(m3::roms::zip_file_name(c.source, c.index), c.name) << c.source;
}

TEST(RomsImportScreen, HomeShortenedOnlyAtAPathBoundary) {
  struct Case {
    const char* folder;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/a/Emulation/roms/model3", "/home/a", "~/Emulation/roms/model3"},
      {"/home/a", "/home/a", "~"},
      {"/home/a/roms", "/home/a/", "~/roms"},
      {"/home/ab/roms", "/home/a", "/home/ab/roms"},  // only begins with the home's text
      {"/home/a/roms", "/", "/home/a/roms"},          // a home of "/" shortens nothing
      {"/", "/", "/"},
      {"/home/a/roms", "", "/home/a/roms"},
      {"/media/a/disk", "/home/a", "/media/a/disk"},
      {"C:\\Users\\a\\arcade\\roms", "C:\\Users\\a", "~\\arcade\\roms"},
      {"C:\\Users\\ab\\arcade\\roms", "C:\\Users\\a", "C:\\Users\\ab\\arcade\\roms"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m3::roms::shorten_home(c.folder, c.home), c.shown) << c.folder << " with " << c.home;
}

TEST(RomsImportScreen, HomeFolderFromTheEnvironment) {
  setenv("USERPROFILE", "C:\\Users\\a", 1);
  setenv("HOME", "/home/a", 1);
  EXPECT_EQ(m3::roms::home_folder(), "/home/a");
  setenv("HOME", "", 1);  // set but empty: no home, USERPROFILE not consulted
  EXPECT_EQ(m3::roms::home_folder(), "");
  unsetenv("HOME");
  EXPECT_EQ(m3::roms::home_folder(), "C:\\Users\\a");
  setenv("USERPROFILE", "", 1);
  EXPECT_EQ(m3::roms::home_folder(), "");
  unsetenv("USERPROFILE");
  EXPECT_EQ(m3::roms::home_folder(), "");
}

TEST(RomsImportScreen, RowTitlesAndStatuses) {
  EXPECT_EQ(m3::roms::row_title("dayto2pe"), "Daytona USA 2: Power Edition (dayto2pe.zip)");
  EXPECT_EQ(m3::roms::row_title("daytona2"), "Battle on the Edge, its dome (daytona2.zip)");
  EXPECT_EQ(m3::roms::row_title("scudplus"), "Scud Race Plus (scudplus.zip and scud.zip)");
  EXPECT_EQ(m3::roms::row_title("other"), m3::roms::set_description("other"));

  auto entry = [](int found, int wanted, int own) {
    SetStatus s;
    s.found = found;
    s.wanted = wanted;
    s.own_found = own;
    return s;
  };
  struct Case {
    const char* set;
    bool made;
    bool has_entry;
    SetStatus entry;
    const char* status;
  } cases[] = {
      {"dayto2pe", true, false, {}, "Ready"},
      {"dayto2pe", true, true, entry(0, 20, 0), "Ready"},  // made wins over the catalogue
      {"dayto2pe", false, true, entry(20, 20, 20), "Found"},
      {"dayto2pe", false, true, entry(14, 20, 3), "6 chips missing"},
      {"scudplus", false, true, entry(14, 20, 3), "6 chips missing (scud.zip?)"},
      {"scudplus", false, true, entry(5, 20, 0), "Not found"},  // only chips other sets want too
      {"daytona2", false, true, entry(0, 0, 0), "Not found"},   // an empty entry is not "Found"
      {"daytona2", false, false, {}, "Not found"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m3::roms::row_status(c.set, c.made, c.has_entry ? &c.entry : nullptr), c.status)
        << c.set << " " << c.entry.found << "/" << c.entry.wanted;
}

TEST(RomsImportScreen, NoticeAfterARun) {
  const std::string pe = m3::roms::set_description("dayto2pe"), scud = m3::roms::set_description("scudplus");
  const std::vector<m3::roms::ZipProblem> one = {{"roms/dayto2pe.zip", "the file is empty"}};
  const std::vector<m3::roms::ZipProblem> three = {
      {"a.zip", "not a zip file, or cut short"}, {"b.zip", "the file is empty"}, {"c.zip", "not a regular file"}};
  struct Case {
    m3::roms::JobResult run;
    std::string notice;
  };
  const Case cases[] = {
      {{{}, "", 2, {}}, "Nothing new in these zips."},
      {{{"dayto2pe"}, "", 1, {}}, "Made: " + pe},
      {{{"dayto2pe", "scudplus"}, "", 3, one}, "Made: " + pe + ", " + scud},
      {{{"dayto2pe"}, "scud.zip: bad chip", 2, one}, "Not made: scud.zip: bad chip"},
      // a zip that would not open is named, whether or not others were read
      {{{}, "", 0, one}, "Could not read roms/dayto2pe.zip (the file is empty)."},
      {{{}, "", 4, three}, "Could not read a.zip (not a zip file, or cut short), nor 2 other zips."},
      {{{}, "", 0, {three[0], three[1]}}, "Could not read a.zip (not a zip file, or cut short), nor 1 other zip."},
      // no zip found at all (a first start with nothing handed in): no claim
      {{{}, "", 0, {}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(m3::roms::import_notice(c.run), c.notice);
}
