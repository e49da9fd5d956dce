import { defineConfig } from 'vitest/config';
import { projectVersion } from './scripts/project-version.mjs';

export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  test: {
    environment: 'jsdom',
    include: ['page/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts', 'src/**/*.test.ts'],
    setupFiles: ['page/test-setup.ts'],
  },
});
