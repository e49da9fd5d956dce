// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { classNamesIn, criticalStyle } from './critical-style.mjs';

describe('criticalStyle', () => {
  const names = new Set(['card', 'muted', 'client-list-card']);
  it.each([
    ['element and root rules stay', ':root{--a:1}body{margin:0}', ':root{--a:1}body{margin:0}'],
    ['a rule of another screen goes', '.card{a:1}.scenario-card{b:2}', '.card{a:1}'],
    [
      'every class of a selector must be known',
      '.card.scenario-card{a:1}.card .muted{b:2}',
      '.card .muted{b:2}',
    ],
    [
      'one known selector of a list keeps the rule',
      '.scenario-card,.card{a:1}',
      '.scenario-card,.card{a:1}',
    ],
    [
      'a class inside :not() need not be there',
      '.card:not(.scenario-card){a:1}',
      '.card:not(.scenario-card){a:1}',
    ],
    [
      'conditional blocks keep what they hold',
      '@media (max-width:9px){.card{a:1}.level{b:2}}@media print{.level{c:3}}',
      '@media (max-width:9px){.card{a:1}}',
    ],
    [
      'an animation comes along with the rule that runs it',
      '@keyframes spin{to{rotate:1turn}}@keyframes fade{to{opacity:0}}.card{animation:spin 1s}',
      '.card{animation:spin 1s}@keyframes spin{to{rotate:1turn}}',
    ],
    [
      'braces in strings and comments do not end a block',
      '.card{content:"}"}/* { */.level{content:\'{\'}.muted{a:1}',
      '.card{content:"}"}.muted{a:1}',
    ],
  ])('%s', (_name, css, expected) => {
    expect(criticalStyle(css, names)).toBe(expected);
  });
});

describe('classNamesIn', () => {
  it('takes the words of string literals that can be class names', () => {
    const source = `<div className="desktop-shell loading-shell">{x ? 'card selected' : \`muted\`}
      <p>Not a Class, nor 2x</p>`;
    expect([...classNamesIn([source])].sort()).toEqual(
      ['card', 'desktop-shell', 'loading-shell', 'muted', 'selected'].sort(),
    );
  });
});
