// axe-core inside a page of the browser tests: what it finds, reduced to what a test compares.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const axeSource = readFileSync(
  createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8',
);

export type AxeFinding = {
  rule: string;
  /** The element's selector. */
  target: string;
  /** For colour contrast: "<foreground> on <background> <ratio>:1", colours as axe reports them. */
  pair: string | null;
};

type AxeResult = {
  violations: Array<{
    id: string;
    nodes: Array<{
      target: unknown[];
      any: Array<{ data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } }>;
    }>;
  }>;
};

/** Runs every WCAG 2.0 and 2.1 A and AA rule over the page as it is now. */
export async function axeViolations(page: Page): Promise<AxeFinding[]> {
  const injected = await page.evaluate(() => 'axe' in window);
  if (!injected) await page.addScriptTag({ content: axeSource });
  const result = (await page.evaluate(() =>
    (
      window as unknown as {
        axe: { run: (context: Document, options: object) => Promise<unknown> };
      }
    ).axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    }),
  )) as AxeResult;
  return result.violations.flatMap((violation) =>
    violation.nodes.map((node) => {
      const data = node.any.find((check) => check.data?.fgColor)?.data;
      return {
        rule: violation.id,
        target: node.target.map(String).join(' '),
        pair: data ? `${data.fgColor} on ${data.bgColor} ${data.contrastRatio}:1` : null,
      };
    }),
  );
}
