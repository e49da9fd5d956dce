// Backups of everything on this computer, and their restore: the records the host answers and
// the operations the "Your data" region is handed.

export type BackupSummary = {
  formatVersion: number;
  appVersion: string;
  createdAt: string;
  sourceDataDir: string;
  sourceSystem: 'linux' | 'windows';
  clients: number;
  trials: number;
  videos: number;
  totalBytes: number;
};

export type DataNumbers = { clients: number; trials: number; videos: number };

export type BackupPreview = { backup: BackupSummary; current: DataNumbers };

export type BackupJobStatus = {
  kind: 'backup' | 'restore' | null;
  running: boolean;
  done: number;
  total: number;
  result: unknown;
  error: string | null;
};

/** What the region needs of the host; each rejects with the host's text. */
export type DataBackups = {
  /** A native Save dialog; null when cancelled. */
  chooseSaveFile: (title: string, suggestedName: string) => Promise<string | null>;
  /** A native Open dialog; null when cancelled. */
  chooseOpenFile: (title: string) => Promise<string | null>;
  startBackup: (destination: string, passphrase: string) => Promise<void>;
  readBackupSummary: (source: string, passphrase: string) => Promise<BackupPreview>;
  startRestore: (source: string, passphrase: string) => Promise<void>;
  jobStatus: () => Promise<BackupJobStatus>;
  cancelJob: () => Promise<void>;
  /** When the last backup of this computer's data was made (ISO 8601), or null. */
  lastBackupTime: () => Promise<string | null>;
  /** Starts the page again on what the host now holds. */
  reload: () => void;
};
