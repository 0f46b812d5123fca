#pragma once

#include "platform/mediagraph/MediaGraph.h"

#include <gst/gst.h>

// Our GStreamer source element over a source filter's asynchronous reader. It works in push mode
// only, so a demuxer never scans backwards through bytes that a reader can hand out just once; a
// byte seek sent to it restarts its reads at the new position. Every block it pushes is a sample of
// the reader's allocator, handed back when downstream lets go of the buffer.
//
// Holds a reference on the reader and on the allocator (committed by the caller) for its life.
GstElement* CreateReaderSrc(IAsyncReader* reader, IMemAllocator* allocator, guint blockSize);
