<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Encryption keys - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%ifdef%%utoken%%%%include%%bar.inc%%%%endif%%
<div class="head"><h1>Encryption keys</h1></div>
%%ifdef%%error%%<p class="msg err" id="error" role="alert">%%error%%</p>%%endif%%
<p class="msg info" id="nokeys">Encrypting and signing mail is not available on this site. Messages are sent and shown as they are.</p>
<p class="box"><a id="back" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Back to the inbox</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
