// The application's version, from its one source: the CMake project() version.
import { readFileSync } from 'node:fs';

export function projectVersion() {
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const match = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!match) throw new Error('CMakeLists.txt names no project version');
  return match[1];
}
