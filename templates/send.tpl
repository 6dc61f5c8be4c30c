<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Compose - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>%%ifdef%%fwdedit%%Forward%%else%%%%ifdef%%item%%Reply%%else%%New message%%endif%%%%endif%%</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" enctype="multipart/form-data" accept-charset="UTF-8" class="compose" id="%%ifdef%%fwdedit%%fwdeditform%%else%%sendform%%endif%%">
<input type="hidden" name="cmd" value="send">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
%%ifdef%%item%%<input type="hidden" name="item" value="%%item%%"><input type="hidden" name="fld" value="%%fld%%">%%endif%%
<div class="row"><label for="from">From</label><input type="text" id="from" name="reply" value="%%reply%%"></div>
<div class="row"><label for="to">To</label><input type="text" id="to" name="to" value="%%ifndef%%fwdedit%%%%ifdef%%a_reply%%%%a_reply%%%%else%%%%a_from%%%%endif%%%%endif%%" autocomplete="email" multiple></div>
<div class="row"><label for="tolist">Address book</label><select id="tolist" name="tolist">%%tolist%%</option></select></div>
<div class="row"><label for="cc">Cc</label><input type="text" id="cc" name="cc" value="%%ifndef%%fwdedit%%%%a_cc%%%%endif%%"></div>
<div class="row"><label for="bcc">Bcc</label><input type="text" id="bcc" name="bcc" value="%%h_bcc%%"></div>
<div class="row"><label for="subject">Subject</label><input type="text" id="subject" name="subject" value="%%ifdef%%fwdedit%%Fwd: %%h_subject_raw%%%%else%%%%h_subject%%%%endif%%"></div>
<div class="row"><label for="message" class="sr">Message</label><textarea id="message" name="message" rows="16">%%ifdef%%dont_quote%%%%spell_body%%%%else%%%%quote_body%%%%endif%%</textarea></div>
%%ifdef%%prev_attach%%<p class="msg info" id="prevattach">Attach again: %%prev_attach%% %%prev_attach2%% %%prev_attach3%% %%prev_attach4%%</p>%%endif%%
<fieldset class="files"><legend>Attachments</legend>
%%ifdef%%fwdedit%%<label class="check"><input type="checkbox" id="fwdedit_attachments" name="fwdedit_attachments"%%ifequal%%fwdedit_attachments%%checked%% checked%%endif%%> The message's own attachments%%ifdef%%attachment_names%%: %%attachment_names%%%%endif%%</label>%%endif%%
<input type="file" id="attach" name="attach" aria-label="Attachment 1">
<input type="file" id="attach2" name="attach2" aria-label="Attachment 2">
<input type="file" id="attach3" name="attach3" aria-label="Attachment 3">
<input type="file" id="attach4" name="attach4" aria-label="Attachment 4">
</fieldset>
<div class="opts">
<label class="check"><input type="checkbox" id="copyself" name="copyself"%%ifequal%%copyself%%checked%% checked%%endif%%> Keep a copy</label>
<label class="check"><input type="checkbox" id="addsig" name="addsig"%%ifequal%%addsig%%checked%% checked%%endif%%> Add my signature</label>
<label class="check"><input type="checkbox" id="send_autocc" name="send_autocc"%%ifequal%%send_autocc%%checked%% checked%%endif%%> Send me a copy</label>
<label for="h_priority">Priority</label><select id="h_priority" name="h_priority"><option value="">Normal</option><option value="urgent">Urgent</option><option value="non-urgent">Low</option></select>
%%ifdef%%item%%%%ifndef%%fwdedit%%<label class="check"><input type="checkbox" id="rmove" name="rmove"%%ifequal%%rmove%%checked%% checked%%endif%%> Then move the message to</label><select id="rdst" name="rdst" aria-label="Folder for the answered message">%%rfldlist%%</option></select>%%endif%%%%endif%%
</div>
<div class="tools"><button type="submit" id="send" value="Send">Send</button><button type="submit" class="light" id="spell_check" name="spell_check" value="1">Check spelling</button><span class="sp"></span><a class="btn light" id="cancel" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%">Cancel</a></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
