export * from "./bridge";
export * from "./environment";
export * from "./clipboard";
export * from "./appVersion";
export * from "./nativeInsets";
export * from "./window";
export * from "./portable";
export * from "./updates";
