// A sentence written in the engine instead of coming through its wording.
const char* kClosed = "远端网关数据通道已关闭";
const char* kFine = "data channel closed";
const char* kPunctuation = "closed：";
