# Shared by the bench scripts (sourced, not run): the processes a script
# starts are ended when it exits, and a way to wait for a listener.

# PIDs to end and paths to remove on exit; a script appends to them.
started=()
remove_on_exit=()
cleanup() {
  local pid path
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for path in "${remove_on_exit[@]}"; do rm -rf "$path"; done
}
trap cleanup EXIT

# Waits up to 10 s until something listens on 127.0.0.1:$1.
wait_port() {
  local i
  for ((i = 0; i < 200; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "port $1 never opened" >&2
  return 1
}
