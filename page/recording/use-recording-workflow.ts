import type { Scenario } from '../scenarios/scenario-catalog';
import type { AssetPaths, DesktopAppSettings } from '../host-access/app-state';
import type { WorkspaceOperations } from '../controller/workspace-store';

export type RecordingWorkflowOptions = {
  activePatientId: string | null;
  scenario: Scenario;
  assetPaths: AssetPaths | null;
  deviceUuid: string | null;
  settings: DesktopAppSettings;
  onSaveComposite: WorkspaceOperations['onSaveComposite'];
};

export type RecordingWorkflow = {
  /** Drops all workflow state: stops camera tracks, recorder, revokes object URLs, clears status. */
  resetRecordingWorkflow: () => void;
  /** The save celebration overlay is shown. */
  celebrationShown: boolean;
};

const idleWorkflow: RecordingWorkflow = {
  resetRecordingWorkflow: () => undefined,
  celebrationShown: false,
};

/** The recording workflow of the level detail; idle until recording is built. */
export function useRecordingWorkflow(options: RecordingWorkflowOptions): RecordingWorkflow {
  void options;
  return idleWorkflow;
}
