# Sourced by the tray test: write_fixture_home <home> writes Claude Code requests made a few
# minutes ago (today, local time) worth $6.00, the amount in $expected.
# 1,000,000 x $3/M + 100,000 x $15/M = $4.50 over five requests (a prompt above 200,000 tokens
# would take the long-context rates); 500,000 x $1/M + 200,000 x $5/M = $1.50.
expected='$6.00'

write_fixture_home() {
  local home=$1 stamp
  mkdir -p "$home/.claude/projects/alpha" "$home/.claude/projects/beta" "$home/Downloads"
  stamp=$(date -u -d '-5 minutes' +%Y-%m-%dT%H:%M:%S.000Z)
  fixture_line() { # project model id input output
    printf '{"type":"assistant","cwd":"/work/%s","sessionId":"s-%s","requestId":"req-%s","timestamp":"%s","message":{"id":"msg-%s","type":"message","role":"assistant","model":"%s","usage":{"input_tokens":%s,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":%s}}}\n' \
      "$1" "$3" "$3" "$stamp" "$3" "$2" "$4" "$5"
  }
  local id
  for id in 1a 1b 1c 1d 1e; do
    fixture_line alpha claude-sonnet-4-5 "$id" 200000 20000
  done >"$home/.claude/projects/alpha/s1.jsonl"
  fixture_line beta claude-haiku-4-5 2 500000 200000 >"$home/.claude/projects/beta/s2.jsonl"
}

# waitfor <seconds> <command...>: polls until the command succeeds.
waitfor() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
