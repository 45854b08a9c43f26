# End-to-end scenarios of the update flow against a scripted HTTPS update service on port 8943.

# halvane_e2e_update_case(NAME SCRIPT CASE [TIMEOUT s]): one row of a scenario's table as a test of
# its own, so that the rows run in parallel; the script runs every row when started by hand.
function(halvane_e2e_update_case name script case)
  halvane_e2e_test(${name} ${script} ${ARGN})
  set_property(TEST e2e.${name} APPEND PROPERTY ENVIRONMENT "HALVANE_E2E_UPDATE_CASE=${case}")
endfunction()

# The start-up check, one test per answer of the service.
foreach(case no_content same_version newer newer_during_splash not_found untrusted_certificate broken_json
             no_platform)
  halvane_e2e_update_case(update.startup.${case} update/startup.js ${case})
endforeach()

# Checks asked for by navigating the main window to http://halvane-update/.
foreach(case up_to_date failing newer twice)
  halvane_e2e_update_case(update.interactive.${case} update/interactive.js ${case})
endforeach()

# "Install now": download, signature, extraction, installer started with the forwarded arguments;
# payloads that are an installer themselves.
foreach(case two_args quoted_args exe_payload msi_payload)
  halvane_e2e_update_case(update.accept.${case} update/accept.js ${case})
endforeach()

# Installations that fail, and "Later" (Escape, or the close button).
foreach(case bad_signature download_404 wrong_host no_installer unknown_format later closed)
  halvane_e2e_update_case(update.install.${case} update/install_failures.js ${case})
endforeach()

# Archives whose entries would land outside the update folder (and a harmless one for contrast).
foreach(case control dotdot nested_dotdot absolute symlink)
  halvane_e2e_update_case(update.unsafe_archive.${case} update/unsafe_archive.js ${case})
endforeach()

# A service that accepts and never answers: a dozen hung checks while the shell is used.
halvane_e2e_test(update.hung_service update/hung_service.js TIMEOUT 240)
