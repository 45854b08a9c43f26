# Writes $1 numbered lines to standard output, then creates the marker file $2.
i=0
while [ "$i" -lt "$1" ]; do
    printf 'line %d of the flood, padded to make the pipe fill up sooner........\n' "$i"
    i=$((i + 1))
done
: > "$2"
