// @vitest-environment node
// Every colour of the style sheet is written once: a colour used in more than one rule is a
// custom property at :root, so that changing it (or its more-contrast variant) changes it
// everywhere.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

/** The hex colours written more than once in `css`, comments left out, #abc as #aabbcc. */
function repeatedHexColours(css: string): string[] {
  const seen = new Map<string, number>();
  const code = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const [, digits] of code.matchAll(/#([0-9a-f]{3,8})\b/gi)) {
    const lower = digits.toLowerCase();
    const long =
      lower.length === 3 || lower.length === 4
        ? [...lower].map((digit) => digit + digit).join('')
        : lower;
    seen.set(`#${long}`, (seen.get(`#${long}`) ?? 0) + 1);
  }
  return [...seen].filter(([, count]) => count > 1).map(([colour]) => colour);
}

describe('style sheet colours', () => {
  it.each([
    ['a colour in two rules', 'a { color: #c0392b; } b { color: #c0392b; }', ['#c0392b']],
    ['a token retyped in a rule', ':root { --brand: #276ef1; } a { color: #276EF1; }', ['#276ef1']],
    ['a short and a long spelling', 'a { color: #fff; } b { color: #ffffff; }', ['#ffffff']],
    ['one colour and its translucent form', 'a { color: #000; } b { color: #000000b3; }', []],
    ['a colour named in a comment', '/* #fff1f1 */ a { color: #fff1f1; }', []],
    ['a token used through var()', ':root { --x: #bfd4ff; } a { color: var(--x); }', []],
  ])('finds %s', (_name, css, repeated) => {
    expect(repeatedHexColours(css)).toEqual(repeated);
  });

  it('the page style sheet writes every hex colour once', () => {
    const css = readFileSync(new URL('./style/app.css', import.meta.url), 'utf8');
    expect(repeatedHexColours(css)).toEqual([]);
  });
});
