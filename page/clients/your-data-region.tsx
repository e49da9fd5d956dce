import { useEffect, useRef, useState } from 'react';
import type { BackupPreview, DataBackups } from '../host-access/backup-records';
import {
  backupFileName,
  backupReminder,
  lastBackupLine,
  countOf,
  cryptoRandomIndex,
  formatBytes,
  passphraseProblem,
  suggestPassphrase,
  systemLabel,
} from './data-backup-text';

type Phase =
  | { name: 'idle' }
  | { name: 'backup-passphrase' }
  | { name: 'running'; kind: 'backup' | 'restore'; done: number; total: number }
  | { name: 'backup-done'; path: string }
  | { name: 'restore-passphrase'; source: string }
  | { name: 'restore-confirm'; source: string; preview: BackupPreview }
  | { name: 'failed'; text: string };

// How often a running job is asked how far it has come.
const POLL_MS = 250;

/** "Your data": back everything up into one encrypted file, or restore such a file. */
export function YourDataRegion({ backups }: { backups: DataBackups }) {
  const [phase, setPhase] = useState<Phase>({ name: 'idle' });
  const [passphrase, setPassphrase] = useState('');
  const [repeated, setRepeated] = useState('');
  const [show, setShow] = useState(false);
  const [suggested, setSuggested] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = phase.name === 'running' ? phase.kind : null;
  // Undefined until the host has answered.
  const [lastBackup, setLastBackup] = useState<string | null | undefined>(undefined);
  const finished = phase.name === 'backup-done' ? phase.path : null;
  useEffect(() => {
    let stale = false;
    backups.lastBackupTime().then(
      (at) => !stale && setLastBackup(at),
      () => !stale && setLastBackup(null),
    );
    return () => {
      stale = true;
    };
  }, [backups, finished]);
  const now = new Date();
  const reminder = lastBackup === undefined ? null : backupReminder(lastBackup, now);

  const forget = () => {
    setPassphrase('');
    setRepeated('');
    setShow(false);
    setSuggested(null);
    setProblem(null);
  };
  const backToStart = () => {
    forget();
    setPhase({ name: 'idle' });
  };
  const fail = (error: unknown) => {
    forget();
    setPhase({ name: 'failed', text: typeof error === 'string' ? error : String(error) });
  };

  // While a job runs, follow it until it ends.
  useEffect(() => {
    if (running === null) return undefined;
    let stopped = false;
    const timer = window.setInterval(() => {
      backups.jobStatus().then(
        (status) => {
          if (stopped) return;
          if (status.running) {
            setPhase({ name: 'running', kind: running, done: status.done, total: status.total });
          } else if (status.error !== null) {
            setPhase({ name: 'failed', text: status.error });
          } else if (running === 'restore') {
            backups.reload();
          } else {
            const path = (status.result as { path?: string } | null)?.path ?? '';
            setPhase({ name: 'backup-done', path });
          }
        },
        (error: unknown) => {
          if (!stopped) setPhase({ name: 'failed', text: String(error) });
        },
      );
    }, POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [running, backups]);

  const chooseDestination = async () => {
    const why = passphraseProblem(passphrase, repeated);
    setProblem(why);
    if (why !== null) return;
    setBusy(true);
    try {
      const destination = await backups.chooseSaveFile(
        'Back up Ombrevo Desktop',
        backupFileName(new Date()),
      );
      if (destination === null) return;
      await backups.startBackup(destination, passphrase);
      forget();
      setPhase({ name: 'running', kind: 'backup', done: 0, total: 0 });
    } catch (error) {
      fail(error);
    } finally {
      setBusy(false);
    }
  };

  const chooseBackupFile = async () => {
    try {
      const source = await backups.chooseOpenFile('Restore a backup');
      if (source !== null) setPhase({ name: 'restore-passphrase', source });
    } catch (error) {
      fail(error);
    }
  };

  const openBackup = async (source: string) => {
    setBusy(true);
    try {
      const preview = await backups.readBackupSummary(source, passphrase);
      setProblem(null);
      setPhase({ name: 'restore-confirm', source, preview });
    } catch (error) {
      // A wrong passphrase may be typed again; any other refusal ends here.
      if (error === 'This passphrase does not open the backup.') setProblem(error);
      else fail(error);
    } finally {
      setBusy(false);
    }
  };

  const replaceEverything = async (source: string) => {
    try {
      await backups.startRestore(source, passphrase);
      forget();
      setPhase({ name: 'running', kind: 'restore', done: 0, total: 0 });
    } catch (error) {
      fail(error);
    }
  };

  return (
    <section className="your-data-card" aria-labelledby="your-data-heading">
      <div>
        <p className="eyebrow">Your data</p>
        <h2 id="your-data-heading">Back up or move to a new computer</h2>
      </div>
      {lastBackup !== undefined ? (
        <p className="your-data-last">{lastBackupLine(lastBackup, now)}</p>
      ) : null}
      {reminder !== null ? <p className="muted your-data-reminder">{reminder}</p> : null}
      <p className="muted">
        One encrypted file holds every client, trial and video. Keep it on a USB stick or in a
        synced folder; restore it here or on a new computer.
      </p>
      {phase.name === 'idle' ? (
        <div className="button-row">
          <button type="button" onClick={() => setPhase({ name: 'backup-passphrase' })}>
            Back up…
          </button>
          <button type="button" className="secondary-button" onClick={chooseBackupFile}>
            Restore…
          </button>
        </div>
      ) : null}
      {phase.name === 'backup-passphrase' ? (
        <div className="stack your-data-form">
          <PassphraseField
            label="Passphrase"
            value={passphrase}
            show={show}
            autoFocus
            onChange={setPassphrase}
          />
          <PassphraseField
            label="Passphrase again"
            value={repeated}
            show={show}
            onChange={setRepeated}
          />
          <ShowToggle show={show} onChange={setShow} />
          {suggested !== null ? (
            <p className="your-data-suggestion" role="note">
              <strong>{suggested}</strong> Write this passphrase down now: it is shown only once,
              and without it the backup cannot be opened.
            </p>
          ) : null}
          {problem !== null ? <p role="alert">{problem}</p> : null}
          <div className="button-row">
            <button type="button" disabled={busy} onClick={chooseDestination}>
              Choose where to save…
            </button>
            <button
              type="button"
              className="secondary-button"
              onClick={() => {
                const words = suggestPassphrase(cryptoRandomIndex);
                setPassphrase(words);
                setRepeated(words);
                setSuggested(words);
              }}
            >
              Suggest a passphrase
            </button>
            <button type="button" className="secondary-button" onClick={backToStart}>
              Cancel
            </button>
          </div>
        </div>
      ) : null}
      {phase.name === 'running' ? (
        <div className="stack your-data-progress">
          <p role="status">
            {phase.kind === 'backup' ? 'Backing up' : 'Restoring'}: {formatBytes(phase.done)} of{' '}
            {formatBytes(phase.total)}
          </p>
          <progress
            max={Math.max(phase.total, 1)}
            value={phase.done}
            aria-label={phase.kind === 'backup' ? 'Backup progress' : 'Restore progress'}
          />
          {phase.kind === 'backup' ? (
            <div className="button-row">
              <button
                type="button"
                className="secondary-button"
                autoFocus
                onClick={() => void backups.cancelJob()}
              >
                Cancel
              </button>
            </div>
          ) : null}
        </div>
      ) : null}
      {phase.name === 'backup-done' ? (
        <Outcome text={`Backup saved: ${phase.path}`} onDone={backToStart} />
      ) : null}
      {phase.name === 'failed' ? <Outcome text={phase.text} onDone={backToStart} /> : null}
      {phase.name === 'restore-passphrase' ? (
        <div className="stack your-data-form">
          <p className="muted">{phase.source}</p>
          <PassphraseField
            label="Passphrase of the backup"
            value={passphrase}
            show={show}
            autoFocus
            onChange={setPassphrase}
          />
          <ShowToggle show={show} onChange={setShow} />
          {problem !== null ? <p role="alert">{problem}</p> : null}
          <div className="button-row">
            <button type="button" disabled={busy} onClick={() => openBackup(phase.source)}>
              Open backup
            </button>
            <button type="button" className="secondary-button" onClick={backToStart}>
              Cancel
            </button>
          </div>
        </div>
      ) : null}
      {phase.name === 'restore-confirm' ? (
        <RestoreQuestion
          preview={phase.preview}
          onReplace={() => replaceEverything(phase.source)}
          onCancel={backToStart}
        />
      ) : null}
    </section>
  );
}

function PassphraseField(props: {
  label: string;
  value: string;
  show: boolean;
  autoFocus?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <label className="your-data-field">
      <span>{props.label}</span>
      <input
        type={props.show ? 'text' : 'password'}
        autoComplete="off"
        spellCheck={false}
        autoFocus={props.autoFocus}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

function ShowToggle({ show, onChange }: { show: boolean; onChange: (show: boolean) => void }) {
  return (
    <label className="your-data-show">
      <input type="checkbox" checked={show} onChange={(event) => onChange(event.target.checked)} />
      Show
    </label>
  );
}

function Outcome({ text, onDone }: { text: string; onDone: () => void }) {
  const doneRef = useRef<HTMLButtonElement>(null);
  useEffect(() => doneRef.current?.focus(), []);
  return (
    <div className="stack">
      <p role="status">{text}</p>
      <div className="button-row">
        <button type="button" ref={doneRef} onClick={onDone}>
          Done
        </button>
      </div>
    </div>
  );
}

function RestoreQuestion({
  preview,
  onReplace,
  onCancel,
}: {
  preview: BackupPreview;
  onReplace: () => void;
  onCancel: () => void;
}) {
  const { backup, current } = preview;
  const made = new Date(backup.createdAt);
  return (
    <div className="stack your-data-restore">
      <dl className="your-data-summary">
        <dt>Made</dt>
        <dd>{Number.isNaN(made.getTime()) ? backup.createdAt : made.toLocaleString()}</dd>
        <dt>Holds</dt>
        <dd>
          {countOf(backup.clients, 'client')}, {countOf(backup.trials, 'trial')},{' '}
          {countOf(backup.videos, 'video')}, {formatBytes(backup.totalBytes)}
        </dd>
        <dt>From</dt>
        <dd>a {systemLabel(backup.sourceSystem)} computer</dd>
        <dt>On this computer now</dt>
        <dd>
          {countOf(current.clients, 'client')}, {countOf(current.trials, 'trial')},{' '}
          {countOf(current.videos, 'video')}
        </dd>
      </dl>
      <p>
        <strong>Replace everything on this computer with this backup?</strong>
      </p>
      <div className="button-row">
        <button type="button" className="danger-button" onClick={onReplace}>
          Replace everything
        </button>
        <button type="button" className="secondary-button" autoFocus onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
