# Sourced by the build scripts.

# Puts the scenario media beside the executable in <build-dir>/public/assets, where the locator
# looks first (and what an installer packs). Hard links, not symbolic ones: the local-file scope
# is checked on canonical paths, which must stay inside the executable's folder. Copies where a
# hard link cannot be made.
install_scenario_media() { # build-dir
  [[ -d public/assets/scenarios ]] || return 0
  rm -rf "$1/public"
  mkdir -p "$1/public/assets"
  local d
  for d in scenarios scenario-thumbs; do
    [[ -d public/assets/$d ]] && { cp -al "public/assets/$d" "$1/public/assets/" 2>/dev/null ||
      cp -a "public/assets/$d" "$1/public/assets/"; }
  done
  return 0
}
