# End-to-end scenarios of the shell: start-up, splash, server host, relay, main window.
halvane_e2e_test(shell.splash shell/splash.js)
halvane_e2e_test(shell.lines shell/shell_lines.js)
halvane_e2e_test(shell.server_env shell/server_env.js)
halvane_e2e_test(shell.node_location shell/node_location.js)
halvane_e2e_test(shell.relay_lines shell/relay_lines.js)
halvane_e2e_test(shell.relay_stderr shell/relay_stderr.js)
halvane_e2e_test(shell.main_window shell/main_window.js)
# The readiness wait runs its full course here: 120 probes and pauses, about 108 s.
halvane_e2e_test(shell.main_window_late shell/main_window_late.js TIMEOUT 240)
halvane_e2e_test(shell.insecure_endpoint shell/insecure_endpoint.js)
