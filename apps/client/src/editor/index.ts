// The note editor and the reading view.
export * from "./activeSurface";
export * from "./commands";
export * from "./Editor";
export * from "./editorMode";
export * from "./editorSurface";
export * from "./findBar";
export * from "./folds";
export * from "./livePreview";
export * from "./markdownEditor";
export * from "./opener";
export * from "./ReadingView";
export * from "./richPaste";
export * from "./editorServices";
export * from "./selectionMark";
export * from "./taskCheckboxes";
export * from "./typewriter";
export * from "./wikiLinks";
