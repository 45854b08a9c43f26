# End-to-end scenarios of the shell: start-up, splash, server host, relay, main window.
halvane_e2e_test(shell.splash shell/splash.js)
