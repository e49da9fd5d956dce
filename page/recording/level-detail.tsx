import type { JSX, Ref } from 'react';
import type { AssetPaths, DesktopPatient, DesktopPatientProgress } from '../host-access/app-state';
import type { Scenario } from '../scenarios/scenario-catalog';
import type { RecordingWorkflow } from './use-recording-workflow';

export type PlaybackRequest = { title: string; src: string };

export type LevelDetailProps = {
  workflow: RecordingWorkflow;
  detailOpen: boolean;
  scenario: Scenario;
  activePatient: DesktopPatient | null;
  selectedProgress: DesktopPatientProgress | null;
  assetPaths: AssetPaths | null;
  onBackToVideoSelection: () => void;
  onBackToMainMenu: () => void;
  onWatchVideo: (playback: PlaybackRequest) => void;
  sectionRef?: Ref<HTMLElement>;
};

/** The level detail section: always in the page, shown only while a scenario is open. */
export function LevelDetail({
  detailOpen,
  activePatient,
  onBackToVideoSelection,
  onBackToMainMenu,
  sectionRef,
}: LevelDetailProps): JSX.Element {
  return (
    <section
      ref={sectionRef}
      className={detailOpen ? 'card detail-screen detail-screen-active' : 'card detail-screen'}
      hidden={!detailOpen}
    >
      <div className="detail-topbar">
        <button type="button" className="secondary-button" onClick={onBackToVideoSelection}>
          Back to video selection
        </button>
        <button type="button" className="ghost-button" onClick={onBackToMainMenu}>
          Back to client management
        </button>
      </div>
      {activePatient ? null : (
        <div className="processing-card">
          <div>
            <strong>Create or select a client first</strong>
            <p className="muted">
              Recording is tied to a client profile in the desktop app, so the recording controls
              stay locked until a client is active.
            </p>
          </div>
        </div>
      )}
    </section>
  );
}
