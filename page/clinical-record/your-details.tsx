import { useEffect, useState, type FormEvent } from 'react';
import type { ReportDetails } from '../domain/trial-records';
import type { TrialStore } from '../domain/trial-store';

export type DetailsStore = Pick<TrialStore, 'loadReportDetails' | 'saveReportDetails'>;

const none: ReportDetails = { clinicianName: '', practiceName: '' };

/** The clinician's details as saved, read once when the report opens. */
export function useReportDetails(store: DetailsStore | undefined) {
  const [details, setDetails] = useState<ReportDetails>(none);
  useEffect(() => {
    let live = true;
    store
      ?.loadReportDetails()
      .then((loaded) => {
        if (live) setDetails(loaded);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [store]);
  const save = async (next: ReportDetails) => {
    if (!store) return false;
    try {
      await store.saveReportDetails(next);
      setDetails(next);
      return true;
    } catch {
      return false;
    }
  };
  return { details, save };
}

/** "Your details": the clinician's name and practice name, typed once for every report. */
export function YourDetails({
  details,
  onSave,
}: {
  details: ReportDetails;
  onSave: (details: ReportDetails) => Promise<boolean>;
}) {
  const [typed, setTyped] = useState<ReportDetails | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const shown = typed ?? details;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const next = {
      clinicianName: shown.clinicianName.trim(),
      practiceName: shown.practiceName.trim(),
    };
    const saved = await onSave(next);
    setMessage(saved ? 'Your details are saved.' : 'Your details could not be saved.');
    if (saved) setTyped(null);
  };
  return (
    <form
      className="report-your-details"
      aria-label="Your details"
      onSubmit={(e) => void submit(e)}
    >
      <h3>Your details</h3>
      <label className="trials-field">
        <span>Your name</span>
        <input
          type="text"
          maxLength={200}
          value={shown.clinicianName}
          onChange={(e) => setTyped({ ...shown, clinicianName: e.target.value })}
        />
      </label>
      <label className="trials-field">
        <span>Practice name</span>
        <input
          type="text"
          maxLength={200}
          value={shown.practiceName}
          onChange={(e) => setTyped({ ...shown, practiceName: e.target.value })}
        />
      </label>
      <button type="submit" className="secondary-button">
        Save details
      </button>
      {message ? (
        <p className="muted" role="status">
          {message}
        </p>
      ) : null}
    </form>
  );
}

/** The report's first line: who made it, where, and when. */
export function madeByText(details: ReportDetails, today: string): string {
  const who = [details.clinicianName, details.practiceName].filter((t) => t !== '').join(', ');
  return who ? `Prepared by ${who} · Report made on ${today}` : `Report made on ${today}`;
}
