import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BackupJobStatus, DataBackups } from '../host-access/backup-records';
import { YourDataRegion } from './your-data-region';
import { APP_VERSION } from '../domain/app-version';

afterEach(cleanup);

const idle: BackupJobStatus = {
  kind: null,
  running: false,
  done: 0,
  total: 0,
  result: null,
  error: null,
};

/** A host whose answers the test sets; every call is recorded. */
function fakeBackups(overrides: Partial<DataBackups> = {}) {
  const backups: DataBackups = {
    chooseSaveFile: vi.fn(async () => '/media/usb/b.ombrevo-backup'),
    chooseOpenFile: vi.fn(async () => '/media/usb/b.ombrevo-backup'),
    startBackup: vi.fn(async () => undefined),
    readBackupSummary: vi.fn(async () => ({
      backup: {
        formatVersion: 1,
        appVersion: APP_VERSION,
        createdAt: '2027-01-02T10:00:00Z',
        sourceDataDir: 'C:\\Users\\Ana\\AppData\\Roaming\\com.ombrevo.desktop',
        sourceSystem: 'windows' as const,
        clients: 3,
        trials: 500,
        videos: 12,
        totalBytes: 1_400_000_000,
      },
      current: { clients: 1, trials: 0, videos: 0 },
    })),
    startRestore: vi.fn(async () => undefined),
    jobStatus: vi.fn(async () => idle),
    cancelJob: vi.fn(async () => undefined),
    lastBackupTime: vi.fn(async () => null),
    reload: vi.fn(),
    ...overrides,
  };
  return backups;
}

const passphrase = 'correct horse battery';

async function typePassphrases(first: string, second: string) {
  await userEvent.type(screen.getByLabelText('Passphrase'), first);
  await userEvent.type(screen.getByLabelText('Passphrase again'), second);
}

describe('backing up', () => {
  it('asks for two equal passphrases before the dialog, and stays put when it is cancelled', async () => {
    const backups = fakeBackups({ chooseSaveFile: vi.fn(async () => null) });
    render(<YourDataRegion backups={backups} />);
    expect(await screen.findByText('Last backup: never')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Back up…' }));
    await typePassphrases(passphrase, 'something else');
    await userEvent.click(screen.getByRole('button', { name: 'Choose where to save…' }));
    expect(screen.getByRole('alert')).toHaveTextContent('The two passphrases differ.');
    expect(backups.chooseSaveFile).not.toHaveBeenCalled();

    await userEvent.clear(screen.getByLabelText('Passphrase again'));
    await userEvent.type(screen.getByLabelText('Passphrase again'), passphrase);
    await userEvent.click(screen.getByRole('button', { name: 'Choose where to save…' }));
    expect(backups.chooseSaveFile).toHaveBeenCalledWith(
      'Back up Ombrevo Desktop',
      expect.stringMatching(/^ombrevo-backup-\d{4}-\d\d-\d\d\.ombrevo-backup$/),
    );
    expect(backups.startBackup).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Passphrase')).toHaveValue(passphrase);
  });

  it('shows a suggested passphrase once, runs the backup with it and reports the file', async () => {
    let status: BackupJobStatus = { ...idle, kind: 'backup', running: true, done: 5e8, total: 1e9 };
    const backups = fakeBackups({ jobStatus: vi.fn(async () => status) });
    render(<YourDataRegion backups={backups} />);
    await userEvent.click(screen.getByRole('button', { name: 'Back up…' }));
    await userEvent.click(screen.getByRole('button', { name: 'Suggest a passphrase' }));
    const words = (screen.getByLabelText('Passphrase') as HTMLInputElement).value;
    expect(words.split(' ')).toHaveLength(6);
    expect(screen.getByRole('note')).toHaveTextContent('without it the backup cannot be opened');
    await userEvent.click(screen.getByRole('button', { name: 'Choose where to save…' }));
    expect(backups.startBackup).toHaveBeenCalledWith('/media/usb/b.ombrevo-backup', words);

    expect(await screen.findByText('Backing up: 500 MB of 1.0 GB')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'Backup progress' })).toHaveAttribute(
      'value',
      '500000000',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(backups.cancelJob).toHaveBeenCalled();
    status = { ...idle, kind: 'backup', result: { path: '/media/usb/b.ombrevo-backup' } };
    expect(
      await screen.findByText('Backup saved: /media/usb/b.ombrevo-backup'),
    ).toBeInTheDocument();
    expect(screen.queryByText(words)).toBeNull();
  });

  it('shows the host text when the backup fails', async () => {
    const backups = fakeBackups({
      jobStatus: vi.fn(async () => ({ ...idle, error: 'The backup was cancelled.' })),
    });
    render(<YourDataRegion backups={backups} />);
    await userEvent.click(screen.getByRole('button', { name: 'Back up…' }));
    await typePassphrases(passphrase, passphrase);
    await userEvent.click(screen.getByRole('button', { name: 'Choose where to save…' }));
    expect(await screen.findByText('The backup was cancelled.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.getByRole('button', { name: 'Back up…' })).toBeInTheDocument();
  });
});

describe('restoring', () => {
  it('lets a wrong passphrase be typed again, shows both sides, and starts the page again', async () => {
    let wrongFirst = true;
    const right = await fakeBackups().readBackupSummary('', '');
    const backups = fakeBackups({
      readBackupSummary: vi.fn(async () => {
        if (wrongFirst) {
          wrongFirst = false;
          throw 'This passphrase does not open the backup.';
        }
        return right;
      }),
    });
    render(<YourDataRegion backups={backups} />);
    await userEvent.click(screen.getByRole('button', { name: 'Restore…' }));
    const field = await screen.findByLabelText('Passphrase of the backup');
    await userEvent.type(field, 'wrong passphrase');
    await userEvent.click(screen.getByRole('button', { name: 'Open backup' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'This passphrase does not open the backup.',
    );
    await userEvent.clear(field);
    await userEvent.type(field, passphrase);
    await userEvent.click(screen.getByRole('button', { name: 'Open backup' }));
    expect(
      await screen.findByText('Replace everything on this computer with this backup?'),
    ).toBeInTheDocument();
    expect(screen.getByText('3 clients, 500 trials, 12 videos, 1.4 GB')).toBeInTheDocument();
    expect(screen.getByText('a Windows computer')).toBeInTheDocument();
    expect(screen.getByText('1 client, 0 trials, 0 videos')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    expect(backups.startRestore).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole('button', { name: 'Replace everything' }));
    expect(backups.startRestore).toHaveBeenCalledWith('/media/usb/b.ombrevo-backup', passphrase);
    await vi.waitFor(() => expect(backups.reload).toHaveBeenCalled());
  });

  it('ends at a damaged backup with its text, nothing started', async () => {
    const damaged =
      'This backup is damaged and cannot be restored. Nothing on this computer was changed.';
    const backups = fakeBackups({
      readBackupSummary: vi.fn(async () => {
        throw damaged;
      }),
    });
    render(<YourDataRegion backups={backups} />);
    await userEvent.click(screen.getByRole('button', { name: 'Restore…' }));
    await userEvent.type(await screen.findByLabelText('Passphrase of the backup'), passphrase);
    await userEvent.click(screen.getByRole('button', { name: 'Open backup' }));
    expect(await screen.findByText(damaged)).toBeInTheDocument();
    expect(backups.startRestore).not.toHaveBeenCalled();
  });
});
