# Sourced by the shell scripts: project_version prints the application's version, read from its
# one source (the CMake project() version) by the same rule as the page build
# (scripts/project-version.mjs).
project_version() {
  node --input-type=module -e "import { projectVersion } from '$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/project-version.mjs'; console.log(projectVersion());"
}
