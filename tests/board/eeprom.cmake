ostrel_test(eeprom_tests SOURCES eeprom_test.cpp LIBS ostrel_board)
