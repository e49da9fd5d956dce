import { afterEach, describe, expect, it } from 'vitest';
import { cycleTab, focusTarget, isolate, refocusWhenRemoved, rememberFocus } from './dialog-focus';

afterEach(() => {
  document.body.innerHTML = '';
});

/** A list of client cards, each with "Open client" and "Delete", and a dialog beside it. */
function page(names: string[]) {
  document.body.innerHTML = `
    <main>
      <input id="name" />
      <div id="list">${names
        .map(
          (n) => `<article id="${n}"><button>Open client</button><button>Delete</button></article>`,
        )
        .join('')}</div>
      <div id="dialog"><button id="confirm">Yes</button><button id="cancel">Cancel</button></div>
    </main>`;
  const deleteOf = (name: string) =>
    document.querySelector<HTMLElement>(`#${name} button:last-child`)!;
  return { deleteOf, dialog: document.getElementById('dialog')! };
}

describe('focus after a dialog closes', () => {
  it.each([
    ['the opener while it stays', ['ada', 'ben', 'cy'], 'ben', [], 'ben'],
    ['the same control in the next card', ['ada', 'ben', 'cy'], 'ben', ['ben'], 'cy'],
    ['the card before when the last one went', ['ada', 'ben'], 'ben', ['ben'], 'ada'],
    ['the fallback when no card is left', ['ada'], 'ada', ['ada'], 'fallback'],
    ["the next card while the opener's card is inert", ['ada', 'ben', 'cy'], 'ben', ['ben*'], 'cy'],
    ['past an inert next card', ['ada', 'ben', 'cy', 'dee'], 'ben', ['ben*', 'cy*'], 'dee'],
    [
      'the card before when the rest are inert',
      ['ada', 'ben', 'cy'],
      'ben',
      ['ben*', 'cy*'],
      'ada',
    ],
    ['the fallback when every card is inert', ['ada', 'ben'], 'ada', ['ada*', 'ben*'], 'fallback'],
  ])('%s', (_case, names, opener, removed, expected) => {
    const { deleteOf } = page(names);
    deleteOf(opener).focus();
    const remembered = rememberFocus();
    // "name*": the card stays but is inert, as while its client is being deleted.
    for (const name of removed) {
      const card = document.getElementById(name.replace('*', ''))!;
      if (name.endsWith('*')) card.setAttribute('inert', '');
      else card.remove();
    }
    const target = focusTarget(remembered, () => document.getElementById('name'));
    if (expected === 'fallback') expect(target?.id).toBe('name');
    else expect(target).toBe(deleteOf(expected));
  });

  it('moves on to the next card when the opener goes only after focus came back to it', async () => {
    const { deleteOf } = page(['ada', 'ben', 'cy']);
    deleteOf('ben').focus();
    const remembered = rememberFocus();
    focusTarget(remembered)?.focus();
    refocusWhenRemoved(remembered, () => null);
    const next = deleteOf('cy');
    document.getElementById('ben')!.remove();
    await Promise.resolve();
    expect(document.activeElement).toBe(next);
  });
});

describe('while a dialog is open', () => {
  it('makes everything outside it inert, and only that, until released', () => {
    const { dialog } = page(['ada']);
    document.getElementById('name')!.setAttribute('inert', '');
    const release = isolate(dialog);
    const inert = () =>
      [...document.querySelectorAll('[inert]')].map((element) => element.id || element.tagName);
    expect(inert()).toEqual(['name', 'list']);
    expect(dialog.closest('[inert]')).toBeNull();
    release();
    expect(inert()).toEqual(['name']);
  });

  it.each([
    ['Tab on the last choice', 'cancel', false, 'confirm'],
    ['Shift+Tab on the first choice', 'confirm', true, 'cancel'],
    ['Tab from outside the dialog', 'name', false, 'confirm'],
    ['Tab between choices (left to the browser)', 'confirm', false, 'confirm'],
  ])('%s', (_case, from, shiftKey, to) => {
    const { dialog } = page(['ada']);
    document.getElementById(from)!.focus();
    const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, cancelable: true });
    cycleTab(dialog, event);
    expect(document.activeElement?.id).toBe(to);
    expect(event.defaultPrevented).toBe(from !== to);
  });
});
