import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import {
  maxClientIdentifierLength,
  type ClientDetails,
  type PracticeNote,
} from '../domain/trial-records';
import type { TrialStore } from '../domain/trial-store';

/** Where the client's details and practice notes are kept, for the report. */
export type ClientRecordStore = Pick<
  TrialStore,
  'loadClientDetails' | 'saveClientDetails' | 'listPracticeNotes'
>;

const noDetails: ClientDetails = { dateOfBirth: null, identifier: null };

/** The client's details as kept, read once when the report opens; none when unreadable. */
export function useClientDetails(store: ClientRecordStore | undefined, patientId: string) {
  const [details, setDetails] = useState<ClientDetails>(noDetails);
  useEffect(() => {
    let live = true;
    store
      ?.loadClientDetails(patientId)
      .then((loaded) => {
        if (live) setDetails(loaded);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [store, patientId]);
  const save = async (next: ClientDetails) => {
    if (!store) return false;
    try {
      setDetails(await store.saveClientDetails(patientId, next));
      return true;
    } catch {
      return false;
    }
  };
  return { details, save };
}

const noNotes: PracticeNote[] = [];

/** The client's practice notes, read once when the report opens; none when unreadable. */
export function usePracticeNotes(store: ClientRecordStore | undefined, patientId: string) {
  const [notes, setNotes] = useState<{ patientId: string; notes: PracticeNote[] } | null>(null);
  useEffect(() => {
    let live = true;
    store
      ?.listPracticeNotes(patientId)
      .then((listed) => {
        if (live) setNotes({ patientId, notes: listed });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [store, patientId]);
  return notes?.patientId === patientId ? notes.notes : noNotes;
}

/** "Client details": the client's date of birth and identifier, typed once for every report. */
export function ClientDetailsForm({
  details,
  onSave,
  today,
}: {
  details: ClientDetails;
  onSave: (details: ClientDetails) => Promise<boolean>;
  /** The latest date of birth the field offers. */
  today: string;
}) {
  const [typed, setTyped] = useState<{ dateOfBirth: string; identifier: string } | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const shown = typed ?? {
    dateOfBirth: details.dateOfBirth ?? '',
    identifier: details.identifier ?? '',
  };
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const blankAsNull = (text: string) => (text.trim() === '' ? null : text.trim());
    const saved = await onSave({
      dateOfBirth: blankAsNull(shown.dateOfBirth),
      identifier: blankAsNull(shown.identifier),
    });
    setMessage(
      saved ? "The client's details are saved." : "The client's details could not be saved.",
    );
    if (saved) setTyped(null);
  };
  return (
    <form
      className="report-client-details-form"
      aria-label="Client details"
      onSubmit={(e) => void submit(e)}
    >
      <h3>Client details</h3>
      <label className="trials-field">
        <span>Date of birth</span>
        <input
          type="date"
          max={today}
          value={shown.dateOfBirth}
          onChange={(e) => setTyped({ ...shown, dateOfBirth: e.target.value })}
        />
      </label>
      <label className="trials-field">
        <span>Identifier</span>
        <input
          type="text"
          maxLength={maxClientIdentifierLength}
          value={shown.identifier}
          onChange={(e) => setTyped({ ...shown, identifier: e.target.value })}
        />
      </label>
      <button type="submit" className="secondary-button">
        Save client details
      </button>
      {message ? (
        <p className="muted" role="status">
          {message}
        </p>
      ) : null}
    </form>
  );
}

/** A date that a line never breaks. */
export const ReportDate = ({ day }: { day: string }) => <span className="report-date">{day}</span>;

/** The client's line at the top of the report, or null when neither detail is given. */
export function clientDetailsLine(details: ClientDetails): ReactNode {
  const parts: ReactNode[] = [];
  if (details.dateOfBirth) {
    parts.push(
      <span key="dob">
        Date of birth: <ReportDate day={details.dateOfBirth} />
      </span>,
    );
  }
  if (details.identifier) parts.push(<span key="id">{`Identifier: ${details.identifier}`}</span>);
  if (parts.length === 0) return null;
  return (
    <p className="report-client-details">
      {parts.flatMap((part, i) => (i === 0 ? [part] : [' · ', part]))}
    </p>
  );
}
