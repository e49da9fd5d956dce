// The workspace records as the bridge carries them (defined in the domain), the media kinds and
// the save request.

export type {
  AssetPaths,
  DesktopAppSettings,
  DesktopAppState,
  DesktopPatient,
  DesktopPatientProgress,
} from '../domain/records';
import type { DesktopAppSettings, DesktopAppState } from '../domain/records';

export type MediaKind = 'recording' | 'composite' | 'composite-poster';

/** Argument record of `save_patient_video`. */
export type SavePatientVideoRequest = {
  patientId: string;
  levelId: number;
  kind: MediaKind;
  mimeType: string;
  base64Data: string;
};

export const defaultSettings: DesktopAppSettings = Object.freeze({
  shareAnonymousUsageData: true,
});

export const emptyAppState: DesktopAppState = Object.freeze({
  patients: [],
  progress: [],
  activePatientId: null,
  settings: defaultSettings,
});
