# The controls and rumble through the SDL adapter on SDL's virtual joysticks (no video needed).
ostrel_test(app_device_tests SOURCES input/controls_devices_test.cpp LIBS ostrel_app)
