/** The version shown in the sidebar and the workspace top bar. */
export const APP_VERSION = '0.1.5';
