# End-to-end scenarios of the main window's navigation and title rules, the page bridge and the
# single-instance hand-over.
halvane_e2e_test(navigation.outside navigation/outside.js)
halvane_e2e_test(navigation.stay navigation/stay.js)
halvane_e2e_test(navigation.update navigation/update.js TIMEOUT 240)
halvane_e2e_test(navigation.frames navigation/frames.js)
halvane_e2e_test(navigation.blank navigation/blank.js)
halvane_e2e_test(navigation.title navigation/title.js)
halvane_e2e_test(navigation.bridge navigation/bridge.js)
halvane_e2e_test(navigation.single_instance navigation/single_instance.js TIMEOUT 240)
halvane_e2e_test(navigation.guard_socket navigation/guard_socket.js)
