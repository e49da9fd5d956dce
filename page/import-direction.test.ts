// @vitest-environment node
// The lint step keeps the page's folders importing one way (see eslint.config.js); a wrong
// import in any folder fails it.
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

const root = fileURLToPath(new URL('..', import.meta.url));
const eslint = new ESLint({ cwd: root });

/** The direction messages ESLint gives for `import` written in a file of `folder`. */
async function directionErrors(folder: string, imported: string): Promise<string[]> {
  const code = `import * as other from '${imported}';\nexport const used = other;\n`;
  const [result] = await eslint.lintText(code, { filePath: `page/${folder}/probe.ts` });
  return result.messages
    .filter((message) => message.ruleId === 'import/no-restricted-paths')
    .map((message) => message.message);
}

describe('import direction', () => {
  // The first run loads every plugin and parser, which is slow on a busy machine.
  beforeAll(() => eslint.lintText('', { filePath: 'page/app/warm-up.ts' }), 300_000);

  it.each([
    ['clients', '../recording/workflow-view-rules'],
    ['workspace', '../clients/client-summary'],
    ['recording', '../workspace/library'],
    ['recording', '../controller/workspace-store'],
    ['workspace', '../app/main-view'],
    ['controller', '../clients/client-summary'],
    ['controller', '../app/main-view'],
    ['domain', '../controller/progress-records'],
    ['domain', '../recording/workflow-view-rules'],
    ['host-access', '../domain/done-rule'],
    ['composer', '../controller/workspace-store'],
    ['scenarios', '../workspace/library'],
    ['telemetry', '../app/main-view'],
    // The domain sits at the bottom: the host access layer implements its interfaces.
    ['domain', '../host-access/app-state'],
    ['domain', '../host-access/trial-commands'],
    ['domain', '../ui/confirm-dialog'],
    ['ui', '../domain/done-rule'],
    ['host-access', '../scenarios/scenario-catalog'],
    ['composer', '../telemetry/usage-telemetry'],
    ['host-access', '../clinical-record/report-figures'],
    ['clinical-record', '../workspace/library'],
    ['clinical-record', '../controller/workspace-store'],
    ['workspace', '../clinical-record/trials-panel'],
  ])(
    'refuses an import from %s of %s',
    async (folder, imported) => {
      expect(await directionErrors(folder, imported)).toHaveLength(1);
    },
    60_000,
  );

  it.each([
    ['app', '../recording/level-detail'],
    ['app', '../controller/use-workspace'],
    ['clients', '../domain/done-rule'],
    ['recording', '../composer/video-helpers'],
    ['workspace', '../host-access/paths'],
    ['controller', '../domain/records'],
    ['controller', '../host-access/host-commands'],
    ['host-access', '../domain/records'],
    ['host-access', '../domain/trial-records'],
    ['host-access', '../domain/trial-store'],
    ['app', '../clinical-record/use-clinical-record'],
    ['clinical-record', '../domain/trial-store'],
    ['clinical-record', '../host-access/paths'],
  ])(
    'allows an import from %s of %s',
    async (folder, imported) => {
      expect(await directionErrors(folder, imported)).toEqual([]);
    },
    60_000,
  );
});
