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

/** A combined video found in a client's folder that no record names (see `unkept-videos.ts`). */
export type FoundVideo = {
  videoPath: string;
  posterPath: string | null;
  mimeType: string;
  /** When it was saved, as an ISO 8601 UTC text: its practice time. */
  practicedAt: string;
};

/** Operations beyond the seven: what a found video needs. */
export type FoundVideoOperations = {
  /** Records a found video as the scenario's saved combined video and commits. */
  onKeepFoundVideo: (patientId: string, levelId: number, video: FoundVideo) => Promise<void>;
  /** Deletes a found video's files; a failure rejects. */
  onDeleteFoundVideo: (paths: string[]) => Promise<void>;
};
