/** The words of the string literals in `sources` that could be class names. */
export function classNamesIn(sources: readonly string[]): Set<string>;
/** The rules of `css` that may match an element whose classes are all in `names`. */
export function criticalStyle(css: string, names: ReadonlySet<string>): string;
