# Starts a long sleep of its own, detached from our pipes, prints its pid and waits.
sleep 60 </dev/null >/dev/null 2>&1 &
echo "$!"
wait
