# Sourced by the scripts that run the sanitizer build's tests, so that a run on
# this machine and one inside the ALSA guest (tools/alsa-vm/run.sh) see the same
# options. Expects $root, the clone's top folder.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
