import type { DesktopAppSettings, PatientForm } from './records';

/**
 * What a combined video save adds to its success: `earlierTakeKept` when the take it replaced
 * could not be removed (it goes with the scenario's or the client's deletion).
 */
export type CompositeSaveOutcome = { earlierTakeKept: boolean };

/** The seven operations the controller hands to `MainView`, and `MainView` to the screens. */
export type WorkspaceOperations = {
  onCreatePatient: (form: PatientForm) => void;
  onSelectPatient: (patientId: string | null) => void;
  onUpdatePatient: (patientId: string, form: PatientForm) => void;
  onDeletePatient: (patientId: string) => void;
  onDeleteScenarioProgress: (patientId: string, levelId: number) => Promise<void>;
  onSaveComposite: (
    patientId: string,
    levelId: number,
    videoBlob: Blob,
    posterBlob: Blob | null,
  ) => Promise<CompositeSaveOutcome | void>;
  onUpdateSettings: (settings: DesktopAppSettings) => void;
};
