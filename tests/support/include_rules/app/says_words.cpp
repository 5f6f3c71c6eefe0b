// The application may hold the user's sentences.
const char* kClosed = "远端网关数据通道已关闭";
