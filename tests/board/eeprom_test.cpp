// The serial EEPROM at bit level and the settings block with its CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/eeprom.h"

namespace {

// Drives the chip's lines the way the board's port 0 handler does.
struct Wire {
  m3::Eeprom e;
  uint64_t cycle = 1000;
  void port(bool cs, bool clk, bool di, uint64_t dt = 100) {
    cycle += dt;
    e.port_cycle = cycle;
    e.data_in = di;
    e.clock(clk);
    e.set_select(cs);
  }
  void bit(int b) {
    port(true, false, b);
    port(true, true, b);
  }
  void begin() {
    port(false, false, false);
    port(true, false, false);
  }
  void end() { port(false, false, false); }
  void command(int op, int address) {
    bit(1);
    for (int i = 7; i >= 0; --i) bit((op << 6 | address) >> i & 1);
  }
  void send(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bit(value >> i & 1);
  }
  std::vector<int> read_bits(int address, int n) {
    begin();
    command(2, address);
    std::vector<int> out{e.data_out};
    for (int i = 0; i < n; ++i) {
      bit(0);
      out.push_back(e.data_out);
    }
    end();
    return out;
  }
  void write(int address, uint16_t v) {
    begin();
    command(1, address);
    send(v, 16);
    end();
  }
  void simple(int address_bits) {  // op 0 commands: EWDS, WRAL, ERAL, EWEN by bits 5-4
    begin();
    command(0, address_bits << 4);
    end();
  }
};

TEST(Eeprom, CrcCheckValue) {
  const char* s = "123456789";
  EXPECT_EQ(m3::crc16_xmodem(reinterpret_cast<const uint8_t*>(s), 9), 0x31C3);
}

TEST(Eeprom, ReadShiftsDummyThenDataThenOnes) {
  Wire w;
  w.e.words[5] = 0x1234;
  std::vector<int> bits = w.read_bits(5, 18);
  std::vector<int> want = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1};
  EXPECT_EQ(bits, want);
}

TEST(Eeprom, StartBitNeedsSixtyFourCyclesAfterSelect) {
  Wire w;
  w.e.words[1] = 0x8000;
  w.port(false, false, false);
  w.port(true, false, false, 10);
  // A 1 only 20 cycles after select rose is not a start bit; the chip keeps waiting.
  w.port(true, false, true, 10);
  w.port(true, true, true, 10);
  EXPECT_EQ(w.e.state, m3::Eeprom::WaitStart);
  w.port(true, false, true, 100);
  w.port(true, true, true, 1);
  EXPECT_EQ(w.e.state, m3::Eeprom::Command);
}

TEST(Eeprom, WriteNeedsEnableAndErasesAll) {
  Wire w;
  w.e.words[7] = 0x1111;
  w.write(7, 0xBEEF);
  EXPECT_EQ(w.e.words[7], 0x1111);
  EXPECT_EQ(w.e.state, m3::Eeprom::Idle);

  w.simple(3);  // EWEN
  EXPECT_EQ(w.e.write_enable, 1);
  w.write(7, 0xBEEF);
  EXPECT_EQ(w.e.words[7], 0xBEEF);
  std::vector<int> bits = w.read_bits(7, 16);
  uint16_t back = 0;
  for (int i = 1; i <= 16; ++i) back = uint16_t(back << 1 | bits[i]);
  EXPECT_EQ(back, 0xBEEF);

  w.simple(2);  // ERAL
  for (uint16_t v : w.e.words) EXPECT_EQ(v, 0xFFFF);
  w.begin();  // WRAL
  w.command(0, 1 << 4);
  w.send(0x0102, 16);
  w.end();
  for (uint16_t v : w.e.words) EXPECT_EQ(v, 0x0102);
  w.simple(0);  // EWDS
  EXPECT_EQ(w.e.write_enable, 0);
  w.write(0, 0);
  EXPECT_EQ(w.e.words[0], 0x0102);
}

TEST(Eeprom, SettingsBlock) {
  uint16_t words[64];
  std::memset(words, 0xFF, sizeof words);
  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(words, i, uint8_t(magic[i]));
  EXPECT_EQ(words[0], uint16_t('M' << 8 | '3'));
  words[3] = 0x1234;
  EXPECT_FALSE(m3::eeprom_settings_valid(words));  // magic with a wrong CRC
  m3::eeprom_settings_set_byte(words, 18, 0x42);
  EXPECT_TRUE(m3::eeprom_settings_valid(words));
  EXPECT_EQ(m3::eeprom_byte(words, 30), 0x42);
  EXPECT_EQ(m3::eeprom_byte(words, 88), 0x42);
  EXPECT_EQ(m3::eeprom_byte(words, 31), 0xFF);  // the other byte of the word is kept
  m3::eeprom_set_raw_byte(words, 40, 0);
  EXPECT_FALSE(m3::eeprom_settings_valid(words));  // copy 1 is covered
  m3::eeprom_settings_set_byte(words, 0, 1);
  m3::eeprom_set_raw_byte(words, 100, 0);
  EXPECT_TRUE(m3::eeprom_settings_valid(words));  // copy 2 is not
}

}  // namespace
