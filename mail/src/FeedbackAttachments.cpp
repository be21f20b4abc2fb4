/*
 * Builds an AttachmentChoice on appDir and returns the file list its read() gives.
 */
#include "mail/FeedbackAttachments.h"

#include "AttachmentChoice.h"

QList<FeedbackAttachments::File> FeedbackAttachments::collect(const QString& appDir) {
    return AttachmentChoice(appDir).read();
}
