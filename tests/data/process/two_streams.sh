# Copies file $1 to standard output and file $2 to standard error at the same time.
cat "$1" &
cat "$2" >&2
wait
