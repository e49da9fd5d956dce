import type { Page } from 'puppeteer-core';
import type { HostWindow } from './harness';

// What the clinical-record tests do in the page, written once: click a button by its label,
// wait for a text, and call the host as the page does.

const WAIT = 30_000;

/** Clicks the enabled button labelled exactly `label` inside `scope`, once there is one. */
export async function clickButton(page: Page, label: string, scope = 'body'): Promise<void> {
  await page.waitForFunction(
    (text, selector) =>
      [...(document.querySelector(selector)?.querySelectorAll('button') ?? [])].some(
        (b) => b.textContent === text && !b.disabled,
      ),
    { timeout: WAIT },
    label,
    scope,
  );
  await page.evaluate(
    (text, selector) => {
      const buttons = [...document.querySelector(selector)!.querySelectorAll('button')];
      buttons.find((b) => b.textContent === text && !b.disabled)!.click();
    },
    label,
    scope,
  );
}

/** Waits until the element `selector` holds `text`. */
export const waitForText = (page: Page, text: string, selector = 'body') =>
  page.waitForFunction(
    (t, s) => document.querySelector(s)?.textContent?.includes(t) ?? false,
    { timeout: WAIT },
    text,
    selector,
  );

/** A host command called from the page, as the page calls it. */
export const invokeHost = (page: Page, command: string, args: Record<string, unknown>) =>
  page.evaluate(
    (c, a) => (window as unknown as HostWindow).__OMBREVO_HOST__.invoke(c, a),
    command,
    args,
  );

/** A local day as the record names it, "YYYY-MM-DD". */
export function dayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
