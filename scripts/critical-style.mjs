// The style the first screens need (the loading screen and client management), cut from the
// page's style sheet when the page is built and written into index.html, so that those screens
// paint without waiting for the whole sheet, which follows without holding up the page.

/**
 * The class names that `sources` (the first screens' modules) can give an element: every word
 * of every string literal that could be a class name. Taking a few words too many only keeps a
 * few rules more.
 */
export function classNamesIn(sources) {
  const names = new Set();
  for (const source of sources) {
    for (const match of source.matchAll(/(["'`])((?:(?!\1)[^\\\n]|\\.)*)\1/g)) {
      for (const word of match[2].split(/\s+/)) {
        if (/^[a-z][a-z0-9-]*$/.test(word)) names.add(word);
      }
    }
  }
  return names;
}

/** Where the block that opens at `text[open]` ("{") ends: just past its "}". */
function blockEnd(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      i = stringEnd(text, i);
    } else if (c === '/' && text[i + 1] === '*') {
      i = text.indexOf('*/', i + 2) + 1;
      if (i === 0) return text.length;
    } else if (c === '{') {
      depth++;
    } else if (c === '}' && --depth === 0) {
      return i + 1;
    }
  }
  return text.length;
}

function stringEnd(text, at) {
  for (let i = at + 1; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === text[at]) return i;
  }
  return text.length;
}

/** The top-level statements of a style sheet: `{ prelude, body }` for blocks, else `{ text }`. */
function statements(css) {
  const out = [];
  let i = 0;
  while (i < css.length) {
    // Comments and white space between statements.
    const rest = css.slice(i).match(/^(?:\s|\/\*[\s\S]*?\*\/)*/)[0];
    i += rest.length;
    if (i >= css.length) break;
    let j = i;
    while (j < css.length && css[j] !== '{' && css[j] !== ';') {
      if (css[j] === '"' || css[j] === "'") j = stringEnd(css, j);
      j++;
    }
    if (css[j] === ';' || j >= css.length) {
      out.push({ text: css.slice(i, j + 1) });
      i = j + 1;
      continue;
    }
    const end = blockEnd(css, j);
    out.push({ prelude: css.slice(i, j).trim(), body: css.slice(j + 1, end - 1) });
    i = end;
  }
  return out;
}

/** Whether the selector list may match an element whose classes are all in `names`. */
function selectorMayMatch(selectors, names) {
  return splitTopLevel(selectors).some((selector) => {
    // A class inside :not() narrows the selector; it does not have to be present.
    const kept = selector.replace(/:not\((?:[^()]|\([^()]*\))*\)/g, '');
    return [...kept.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].every((match) => names.has(match[1]));
  });
}

function splitTopLevel(list) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    if (list[i] === '(') depth++;
    else if (list[i] === ')') depth--;
    else if (list[i] === ',' && depth === 0) {
      parts.push(list.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(list.slice(start));
  return parts;
}

/**
 * The rules of `css` that may match an element with only the classes in `names`, in their
 * order, with the conditional blocks around them and the animations they name. A copy of a rule
 * that the whole sheet repeats later changes no computed style once the sheet has arrived.
 */
export function criticalStyle(css, names) {
  const kept = keptRules(statements(css), names);
  const animations = new Set();
  for (const match of kept.join('').matchAll(/animation(?:-name)?\s*:\s*([^;}]+)/g)) {
    for (const word of match[1].split(/[\s,]+/)) animations.add(word);
  }
  return statements(css)
    .map((statement) => {
      const name = /^@(?:-webkit-)?keyframes\s+([\w-]+)/.exec(statement.prelude ?? '')?.[1];
      return name && animations.has(name) ? `${statement.prelude}{${statement.body}}` : null;
    })
    .filter((keyframes) => keyframes !== null)
    .reduce((out, keyframes) => out + keyframes, kept.join(''));
}

function keptRules(list, names) {
  const kept = [];
  for (const statement of list) {
    const { prelude, body } = statement;
    if (prelude === undefined) {
      // @charset, @import: kept as they are.
      kept.push(statement.text);
    } else if (/^@(?:-webkit-)?keyframes\b/.test(prelude) || /^@page\b/.test(prelude)) {
      // Animations are added when a kept rule names them; printing is not a first screen.
    } else if (/^@(?:media|supports)\b/.test(prelude)) {
      const inner = keptRules(statements(body), names);
      if (inner.length > 0) kept.push(`${prelude}{${inner.join('')}}`);
    } else if (prelude.startsWith('@')) {
      kept.push(`${prelude}{${body}}`);
    } else if (selectorMayMatch(prelude, names)) {
      kept.push(`${prelude}{${body.trim()}}`);
    }
  }
  return kept;
}
