import type { BackupJobStatus, BackupPreview, DataBackups } from './backup-records';
import { invokeHostCommand, isHostAvailable } from './host-bridge';

/** The window's backup commands; null in a browser, where there is nothing to back up. */
export function hostDataBackups(): DataBackups | null {
  if (!isHostAvailable()) return null;
  return {
    chooseSaveFile: (title, suggestedName) =>
      invokeHostCommand<string | null>('choose_save_file', { title, suggestedName }),
    chooseOpenFile: (title) => invokeHostCommand<string | null>('choose_open_file', { title }),
    startBackup: async (destination, passphrase) => {
      await invokeHostCommand('start_backup', { destination, passphrase });
    },
    readBackupSummary: (source, passphrase) =>
      invokeHostCommand<BackupPreview>('read_backup_summary', { source, passphrase }),
    startRestore: async (source, passphrase) => {
      await invokeHostCommand('start_restore', { source, passphrase });
    },
    jobStatus: () => invokeHostCommand<BackupJobStatus>('backup_job_status'),
    cancelJob: async () => {
      await invokeHostCommand('cancel_backup_job');
    },
    lastBackupTime: () => invokeHostCommand<string | null>('last_backup_time'),
    reload: () => window.location.reload(),
  };
}
