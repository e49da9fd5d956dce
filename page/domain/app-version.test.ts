// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { projectVersion } from '../../scripts/project-version.mjs';
import { APP_VERSION } from './app-version';

describe('version', () => {
  it('the page carries the build project version, and the package manifest no copy of it', () => {
    const manifest = JSON.parse(
      readFileSync(new URL('../../package.json', import.meta.url), 'utf8'),
    ) as { version?: string };
    expect(projectVersion()).toMatch(/^\d+\.\d+\.\d+$/);
    expect(APP_VERSION).toBe(projectVersion());
    expect(manifest.version).toBeUndefined();
  });
});
