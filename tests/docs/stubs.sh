# Sourced (BASH_ENV) by every block of the documents that the docs test runs.
# The blocks run unchanged against a throw-away root ($ROOT): paths of the
# installed layout are already rewritten into it, and the commands that need
# a whole machine (root, systemd, the system's web servers) are replaced by
# these functions, which check what they are given and do the part that can
# be done inside $ROOT. The test starts the web servers itself.

chalk_fail() { echo "docs stub: $*" >&2; return 1; }

# Paths of the layout into $ROOT, the service's port into the test's one.
chalk_rewrite() {
  sed -E -e "s#127\.0\.0\.1:8917#127.0.0.1:$SERVICE_PORT#g" -e "s#--port 8917#--port $SERVICE_PORT#g" \
    -e "s#(^|[^[:alnum:]_.~\$/-])/(etc|var|opt|run)/#\1$ROOT/\2/#g"
}

scripts/install-deps() { :; }
apt-get() { :; }
journalctl() { :; }
deluser() { :; }

# The build is the one under test: only the installation runs, into $ROOT.
cmake() {
  case $1 in
    --install) DESTDIR=$ROOT command cmake "${@//$ROOT/}" >/dev/null ;;
    -S | --build) ;;
    *) chalk_fail "cmake $*" ;;
  esac
}

systemd-sysusers() { command systemd-sysusers --dry-run --root="$ROOT" "$@" >/dev/null; }
adduser() { [[ " $* " == *" --system "* && " $* " == *" chalkwall "* ]] || chalk_fail "adduser $*"; }

chalk_known_user() { case $1 in chalkwall | bbs | www-data | root) ;; *) chalk_fail "unknown user $1" ;; esac; }
chown() {
  local owner= a
  for a in "$@"; do
    case $a in
      -*) ;;
      *) if [[ -z $owner ]]; then owner=$a; chalk_known_user "${owner%%:*}" || return 1
         else [[ -e $a ]] || chalk_fail "chown: no $a" || return 1; fi ;;
    esac
  done
}
install() {  # without the owner and group, which need root
  local args=() skip=0 a
  for a in "$@"; do
    if ((skip)); then skip=0; chalk_known_user "$a" || return 1; continue; fi
    case $a in -o | -g) skip=1 ;; *) args+=("$a") ;; esac
  done
  command install "${args[@]}"
}
runuser() {
  [[ $1 == -u ]] || chalk_fail "runuser $*" || return 1
  chalk_known_user "$2" || return 1
  shift 2
  [[ $1 == -- ]] && shift
  "$@"
}

lighty-enable-mod() {
  local f
  f=$(ls "$ROOT"/etc/lighttpd/conf-available/*-"$1".conf 2>/dev/null | head -1)
  [[ -n $f ]] || chalk_fail "lighty-enable-mod: no conf-available/*-$1.conf" || return 1
  ln -sf "../conf-available/${f##*/}" "$ROOT/etc/lighttpd/conf-enabled/"
}
lighty-disable-mod() { rm -f "$ROOT"/etc/lighttpd/conf-enabled/*-"$1".conf; }
a2enmod() { [[ -e /etc/apache2/mods-available/$1.load ]] || chalk_fail "a2enmod: no module $1"; }
a2enconf() {
  [[ -f $ROOT/etc/apache2/conf-available/$1.conf ]] || chalk_fail "a2enconf: no $1.conf" || return 1
  ln -sf "../conf-available/$1.conf" "$ROOT/etc/apache2/conf-enabled/"
}
a2disconf() { rm -f "$ROOT/etc/apache2/conf-enabled/$1.conf"; }
nginx() { [[ $1 == -t ]] || chalk_fail "nginx $*"; }

# The database administrator's commands, against the test's throw-away
# PostgreSQL cluster (its superuser over its local socket); the new role's
# password is typed twice, as createuser --pwprompt asks.
sudo() {
  [[ $1 == -u && $2 == postgres ]] || chalk_fail "sudo $*" || return 1
  shift 2
  [[ -n ${PG_DIR:-} ]] || chalk_fail "no PostgreSQL cluster for: $*" || return 1
  case $1 in createuser | createdb | psql) ;; *) chalk_fail "sudo -u postgres $*" || return 1 ;; esac
  printf '%s\n%s\n' "$PG_ROLE_PASSWORD" "$PG_ROLE_PASSWORD" | PGHOST=$PG_DIR PGPORT=$PG_PORT PGUSER=chalk "$@"
}

# curl -u NAME without a password asks for it; here the sysop "types" the
# one the documents gave the login. A request the documents make with a
# prompted login must succeed: an HTTP error fails the block.
curl() {
  local args=() a next=0 prompted=0
  for a in "$@"; do
    if ((next)); then
      next=0
      if [[ $a != *:* ]]; then a="$a:${CHALK_PASSWORD:?}"; prompted=1; fi
    elif [[ $a == -u || $a == --user ]]; then next=1
    fi
    args+=("$a")
  done
  if ((prompted)); then command curl -sS --fail-with-body "${args[@]}"; else command curl "${args[@]}"; fi
}

# The wall service from its unit's ExecStart line, as systemd would start it.
chalk_service_start() {
  local unit=$ROOT/etc/systemd/system/chalkwalld.service i
  [[ -f $unit ]] || chalk_fail "no unit $unit" || return 1
  # Its Environment= lines, its EnvironmentFile= (when there), then ExecStart=.
  {
    echo "set -a"
    sed -n 's/^Environment=//p' "$unit" | chalk_rewrite
    sed -n 's/^EnvironmentFile=-\{0,1\}\(.*\)/[ ! -f \1 ] || . \1/p' "$unit" | chalk_rewrite
    echo "exec $(sed -n 's/^ExecStart=//p' "$unit" | chalk_rewrite)"
  } >"$ROOT/run/chalkwalld.start"
  grep -q '^StateDirectory=chalkwall$' "$unit" && mkdir -p "$ROOT/var/lib/chalkwall"
  : >"$ROOT/run/chalkwalld.log"
  setsid bash "$ROOT/run/chalkwalld.start" >>"$ROOT/run/chalkwalld.log" 2>&1 </dev/null &
  echo $! >"$ROOT/run/chalkwalld.pid"
  for ((i = 0; i < 600; i++)); do
    grep -q 'listening on' "$ROOT/run/chalkwalld.log" && return 0
    kill -0 "$(cat "$ROOT/run/chalkwalld.pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "$ROOT/run/chalkwalld.log" >&2
  chalk_fail "chalkwalld did not start"
}
chalk_service_stop() {
  local pid i
  [[ -f $ROOT/run/chalkwalld.pid ]] || return 0
  pid=$(cat "$ROOT/run/chalkwalld.pid")
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 600; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$ROOT/run/chalkwalld.pid"
}
chalk_service_reload() {  # SIGHUP, then wait for the service to say it read the file
  local log=$ROOT/run/chalkwalld.log before i
  before=$(grep -c 'reloaded\|not reloaded' "$log")
  kill -HUP "$(cat "$ROOT/run/chalkwalld.pid")" || return 1
  for ((i = 0; i < 600; i++)); do
    (($(grep -c 'reloaded\|not reloaded' "$log") > before)) && return 0
    sleep 0.1
  done
  chalk_fail "chalkwalld did not reload"
}
systemctl() {
  local action=$1 now=0 units=() a u
  shift
  for a in "$@"; do case $a in --now) now=1 ;; -*) ;; *) units+=("$a") ;; esac; done
  [[ $action == daemon-reload ]] && return 0
  for u in "${units[@]}"; do
    case ${u%.service} in
      chalkwalld)
        case $action in
          enable) [[ -f $ROOT/etc/systemd/system/chalkwalld.service ]] || chalk_fail "no unit" || return 1
                  ((now)) && { chalk_service_stop; chalk_service_start || return 1; } ;;
          start | restart) chalk_service_stop; chalk_service_start || return 1 ;;
          stop) chalk_service_stop ;;
          disable) ((now)) && chalk_service_stop ;;
          reload) chalk_service_reload || return 1 ;;
          *) chalk_fail "systemctl $action $u" || return 1 ;;
        esac ;;
      lighttpd | nginx | apache2) [[ $action == reload ]] || chalk_fail "systemctl $action $u" || return 1 ;;
      *.timer) [[ -f $ROOT/etc/systemd/system/$u || -f $SAMPLES/$u ]] || chalk_fail "no unit $u" || return 1 ;;
      *) chalk_fail "systemctl: unknown unit $u" || return 1 ;;
    esac
  done
}

export -f chalk_fail chalk_rewrite chalk_known_user chalk_service_start chalk_service_stop chalk_service_reload
export -f sudo curl apt-get journalctl deluser cmake systemd-sysusers adduser chown install runuser
export -f lighty-enable-mod lighty-disable-mod a2enmod a2enconf a2disconf nginx systemctl
