import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import type { DesktopPatient } from '../domain/records';
import { MainView } from './main-view';

// The workspace is a chunk fetched once the first screen has been painted. Here no frame
// comes: a client opened before the chunk came gets its workspace, and the focus, once the
// chunk is there.

vi.setConfig({ testTimeout: 30_000 });
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const ana: DesktopPatient = {
  id: 'a',
  name: 'Ana',
  notes: '',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
};

function Page() {
  const [activePatientId, setActive] = useState<string | null>(null);
  return (
    <MainView
      patients={[ana]}
      activePatientId={activePatientId}
      progress={[]}
      settings={{ shareAnonymousUsageData: false }}
      deviceUuid={null}
      assetPaths={null}
      assetLoadWarning={null}
      onCreatePatient={vi.fn()}
      onUpdatePatient={vi.fn()}
      onDeletePatient={vi.fn()}
      onSelectPatient={setActive}
      onUpdateSettings={vi.fn()}
      onDeleteScenarioProgress={vi.fn(() => Promise.resolve())}
      onSaveComposite={vi.fn(() => Promise.resolve())}
    />
  );
}

it('opens a client whose workspace had not been fetched yet', async () => {
  vi.stubGlobal('requestAnimationFrame', () => 1);
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  const user = userEvent.setup();
  render(<Page />);
  // Client management works without the workspace, which is not in the page yet.
  expect(document.querySelector('.detail-screen')).toBeNull();
  await user.click(screen.getByRole('button', { name: 'Open client' }));
  // Loading the chunk's modules in the DOM stand-in can take seconds on a busy machine.
  const heading = await screen.findByRole(
    'heading',
    { level: 1, name: 'Ana' },
    { timeout: 20_000 },
  );
  expect(document.querySelector('.detail-screen')).not.toBeVisible();
  // The focus went into the workspace once it showed, not back to the page's top.
  const main = document.querySelector('main')!;
  expect(main.contains(document.activeElement)).toBe(true);
  expect(within(main).getAllByRole('button')[0]).toBe(document.activeElement);
  expect(heading).toBeInTheDocument();
});
