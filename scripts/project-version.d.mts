/** The application's version, from the CMake project() version. */
export function projectVersion(): string;
