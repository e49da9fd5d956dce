import { defineConfig } from 'vitest/config';

// What only the Linux window can be checked for: the suite skips it on Windows and says why.
const linuxOnly: Record<string, string> = {
  'tests/app/close-guard.test.ts': 'reads and closes windows through X11 (xwininfo, XTest)',
  'tests/app/host-safety.test.ts': 'lists the windows of the X display',
  'tests/app/lifecycle.test.ts': 'closes the window through X11',
  'tests/app/window.test.ts': 'measures the window through X11',
  'tests/app/clinical-record.test.ts': 'reads Unix file modes and uses poppler-utils',
  'tests/app/progress-report.test.ts': 'uses poppler-utils',
  'tests/app/composer.test.ts': 'uses ffmpeg',
  'tests/app/memory.test.ts': 'reads /proc',
  'tests/app/practice-road.test.ts': 'moves the data with XDG_DATA_HOME and uses ffprobe',
};
const skipped = process.platform === 'win32' ? Object.keys(linuxOnly) : [];
for (const file of skipped) console.info(`skipped on Windows: ${file}: ${linuxOnly[file]}`);

// The real application window under Xvfb (on Windows, on the desktop), driven over the
// DevTools protocol.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/app/**/*.test.ts'],
    exclude: skipped,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
