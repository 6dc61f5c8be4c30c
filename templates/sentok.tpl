<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sent - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main class="sent">
%%include%%bar.inc%%
<div class="head"><h1 id="sentok">Message sent</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<dl>
<dt>To</dt><dd id="sent_to">%%h_to%%</dd>
%%ifdef%%h_cc%%<dt>Cc</dt><dd id="sent_cc">%%h_cc%%</dd>%%endif%%
%%ifdef%%h_bcc%%<dt>Bcc</dt><dd id="sent_bcc">%%h_bcc%%</dd>%%endif%%
<dt>Date</dt><dd id="sent_date">%%h_date%%</dd>
</dl>
<p class="box"><a class="btn" id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Back to the inbox</a> <a class="btn light" id="again" href="%%action%%?cmd=send&amp;utoken=%%utoken%%">Write another</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
